#include "site.h"

#include <dirent.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

namespace server {

namespace {

// The types a browser needs to be told: a .wasm file must come as
// application/wasm to be compiled while it streams in.
std::string ContentType(const std::string& name) {
    static const std::map<std::string, std::string> types = {
        {"html", "text/html; charset=utf-8"}, {"js", "text/javascript; charset=utf-8"},
        {"css", "text/css; charset=utf-8"},   {"wasm", "application/wasm"},
        {"json", "application/json"},          {"png", "image/png"},
        {"gif", "image/gif"},                  {"svg", "image/svg+xml"},
        {"ico", "image/x-icon"},               {"txt", "text/plain; charset=utf-8"},
        {"ttf", "font/ttf"},                   {"ogg", "audio/ogg"},
        {"wav", "audio/wav"}};
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos) {
        auto it = types.find(name.substr(dot + 1));
        if (it != types.end()) return it->second;
    }
    return "application/octet-stream";
}

}  // namespace

Site::Site(const std::string& root) {
    if (!root.empty()) List(root, "", 0);
}

void Site::List(const std::string& dir, const std::string& prefix, int depth) {
    if (depth > 8) return;
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    while (struct dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name.empty() || name[0] == '.') continue;
        const std::string path = dir + "/" + name;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode))
            List(path, prefix + "/" + name, depth + 1);
        else if (S_ISREG(st.st_mode))
            files_[prefix + "/" + name] = path;
    }
    closedir(d);
}

std::optional<Site::File> Site::Find(const std::string& path) const {
    std::string key = path;
    // The server's front page is the public tables when the site has them
    // (the web build's site: the game itself stays at /index.html).
    if (key.empty() || key == "/") key = files_.count("/tables.html") ? "/tables.html" : "/index.html";
    else if (key.back() == '/') key += "index.html";
    auto it = files_.find(key);
    if (it == files_.end()) return std::nullopt;
    std::ifstream in(it->second, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return File{ContentType(key), bytes.str()};
}

}  // namespace server
