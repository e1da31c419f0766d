// musicdir.cfg and the music listing.  The input up to its first NUL byte is
// musicdir.cfg; each line after it names a file made in the folder the file
// names (when that is a plain folder name) and in music/, so that the listing
// meets odd, long and many names.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "audio/sound.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::EnterRunTree(argc, argv);
    mkdir("run", 0755);
    return 0;
}

static bool plain_name(const std::string& s) {
    return !s.empty() && s != "." && s != ".." && s.find('/') == std::string::npos &&
           s.find('\0') == std::string::npos && s.size() < 250;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Each input runs in a fresh folder so nothing is left from the last.
    fuzz::RemoveTree("run");
    mkdir("run", 0755);
    if (chdir("run") != 0) std::abort();

    const uint8_t* nul = (const uint8_t*)std::memchr(data, 0, size);
    size_t cfgSize = nul ? (size_t)(nul - data) : size;
    fuzz::WriteFile("musicdir.cfg", data, cfgSize);
    mkdir("music", 0755);

    char dir[256];
    MusicDirFromConfig("musicdir.cfg", dir);
    if (std::memchr(dir, 0, sizeof dir) == nullptr) std::abort();
    const bool ownDir = plain_name(dir);
    if (ownDir) mkdir(dir, 0755);

    if (nul) {
        std::string rest((const char*)nul + 1, size - cfgSize - 1);
        size_t start = 0;
        for (int n = 0; n < 100 && start < rest.size(); ++n) {
            size_t end = rest.find('\n', start);
            if (end == std::string::npos) end = rest.size();
            std::string name = rest.substr(start, end - start);
            start = end + 1;
            if (!plain_name(name)) continue;
            fuzz::WriteFile(("music/" + name).c_str(), nullptr, 0);
            if (ownDir) fuzz::WriteFile((std::string(dir) + "/" + name).c_str(), nullptr, 0);
        }
    }

    scanMusic();
    if (NumMusicFiles < 0 || NumMusicFiles > kMaxMusicFiles) std::abort();
    for (int i = 0; i < NumMusicFiles; ++i)
        if (std::memchr(fnames[i], 0, kMusicPathSize) == nullptr) std::abort();

    if (chdir("..") != 0) std::abort();
    return 0;
}
