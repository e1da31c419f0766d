// velkaris-assets: writes the game's pictures, sounds, music and
// musicdir.cfg into the run directory given on the command line, and the
// desktop icons into the icon directory when one is given.
//
// Files are only rewritten when their content changes, and nothing else in
// the directory is touched: the game keeps its settings, replays and high
// scores there.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "catalogue.h"

namespace fs = std::filesystem;

namespace {

bool same_content(const fs::path& path, const assets::Bytes& data) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    assets::Bytes old((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return old == data;
}

bool write_file(const fs::path& path, const assets::Bytes& data) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) return false;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    return static_cast<bool>(out);
}

bool write_all(const fs::path& root, const std::vector<assets::AssetFile>& files) {
    int written = 0, unchanged = 0;
    for (const assets::AssetFile& f : files) {
        fs::path path = root / fs::path(f.path);
        if (same_content(path, f.data)) {
            ++unchanged;
            continue;
        }
        if (!write_file(path, f.data)) {
            std::fprintf(stderr, "velkaris-assets: cannot write %s\n", path.string().c_str());
            return false;
        }
        ++written;
    }
    std::printf("velkaris-assets: %d files written, %d unchanged in %s\n", written, unchanged, root.string().c_str());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s RUN_DIRECTORY [ICON_DIRECTORY]\n", argv[0]);
        return 2;
    }
    if (!write_all(fs::path(argv[1]), assets::make_all_assets())) return 1;
    if (argc == 3 && !write_all(fs::path(argv[2]), assets::make_icons())) return 1;
    return 0;
}
