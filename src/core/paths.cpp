/*
 * Resolves names against a data folder and works out where that folder and the player's own may
 * lie. The data folder is shared state: until SetDataDir stores a non-empty one, DataPath returns
 * names unchanged. The two folder lookups store nothing and return an empty string when no
 * candidate suits.
 */
#include "core/paths.h"

#include <cerrno>
#include <sys/stat.h>

static std::string data_dir;

void SetDataDir(const std::string& dir) {
    data_dir = dir;
}

const std::string& DataDir() {
    return data_dir;
}

const char* DataPath(const char* name) {
    if (data_dir.empty() || !name || name[0] == '/') return name;
    // A few results may be in use at once (a folder and a file in it).
    static std::string ring[4];
    // Slots are reused in turn, so the fourth later call overwrites a result; copy one that must
    // last.
    static int next = 0;
    std::string& out = ring[next];
    next = (next + 1) % 4;
    out = data_dir + "/" + name;
    return out.c_str();
}

static bool is_dir(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// For /usr/bin/velkaris the folder is /usr/bin, the prefix /usr and the name bin, giving
// /usr/share/velkaris. A path with fewer than two slashes, such as bin/velkaris, gives an empty
// string.
std::string InstalledDataDir(const std::string& exe) {
    size_t slash = exe.rfind('/');
    if (slash == std::string::npos) return "";
    std::string folder = exe.substr(0, slash);
    slash = folder.rfind('/');
    if (slash == std::string::npos) return "";
    std::string prefix = folder.substr(0, slash);
    std::string name = folder.substr(slash + 1);
    // PREFIX/bin/velkaris reads PREFIX/share/velkaris; a Debian package's
    // PREFIX/games/velkaris reads PREFIX/share/games/velkaris.
    std::string share;
    if (name == "bin")
        share = prefix + "/share/velkaris";
    else if (name == "games")
        share = prefix + "/share/games/velkaris";
    else
        return "";
    // The pictures are the sign of a real install, not just a folder by
    // that name.
    return is_dir(share + "/Images") ? share : "";
}

std::string PlayerDir(const char* xdg_data_home, const char* home, const char* account_home, std::string* why) {
    if (xdg_data_home && xdg_data_home[0] == '/') return std::string(xdg_data_home) + "/velkaris";
    const bool home_set = home && home[0];
    // An empty HOME counts as unset, but a relative one is kept and fails below instead of falling
    // back to account_home.
    if (!home_set) home = account_home;
    if (home && home[0] == '/') return std::string(home) + "/.local/share/velkaris";
    if (why) {
        const std::string xdg = xdg_data_home && xdg_data_home[0]
                                    ? std::string(", and so is XDG_DATA_HOME (") + xdg_data_home + ")"
                                    : ", and XDG_DATA_HOME is not set";
        if (home_set)
            *why = std::string("HOME (") + home + ") is a relative path" + xdg;
        else if (xdg_data_home && xdg_data_home[0])
            *why = std::string("XDG_DATA_HOME (") + xdg_data_home +
                   ") is a relative path, HOME is not set and the password database gives no home folder";
        else
            *why = "neither XDG_DATA_HOME nor HOME is set, and the password database gives no home folder";
    }
    return "";
}

bool MakeDirs(const std::string& dir) {
    if (dir.empty()) return false;
    // Parents come first: /a/b makes /a, then /a/b. Starting at 1 keeps a leading slash from
    // giving an empty part.
    for (size_t at = 1; at <= dir.size(); ++at) {
        if (at != dir.size() && dir[at] != '/') continue;
        std::string part = dir.substr(0, at);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    // EEXIST is also reported for a plain file, hence this last check.
    return is_dir(dir);
}
