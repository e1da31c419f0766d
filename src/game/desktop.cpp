/*
 * Prepares a desktop session: it reads and saves the display choice, finds a video driver that
 * works, moves into the player's folder and can show a plain message window. DisplayAvailable
 * passes its finding on through the SDL_VIDEODRIVER environment variable, which SDL reads when
 * video is initialised, so it has to run before SDL_Init. EnterPlayerFolder changes the working
 * directory of the whole process, so relative paths opened after it resolve in the new folder.
 */
#include "game/desktop.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <fstream>
#include <pwd.h>
#include <sstream>
#include <unistd.h>

#include <SDL.h>
#include <SDL_ttf.h>

#include "core/log.h"
#include "core/paths.h"
#include "core/safe_file.h"

const char* const kDesktopSettingsFile = "desktop.cfg";

const char* const kGameUsage =
    "usage: velkaris [--scale N] [--fullscreen | --window] [--verbose]\n"
    "  --scale N      window scale, N times 320 x 240 (0: the largest that fits;\n"
    "                 a larger scale than fits is reduced)\n"
    "  --fullscreen   start fullscreen (F11 or Alt+Enter toggle while playing)\n"
    "  --window       start in a window\n"
    "  --verbose      print start-up notes on standard output\n";

namespace {

const int kMaxScale = 16;

// Accepts plain decimal digits only, so a sign, a space or a suffix fails. The four-character cap
// keeps the value at 9999 or less, which atoi can always hold; it also turns down padded numbers
// such as 00016. *out is written only on success, so callers can pass a live setting.
bool parse_int(const std::string& s, int min, int max, int* out) {
    if (s.empty() || s.size() > 4) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    int v = std::atoi(s.c_str());
    if (v < min || v > max) return false;
    *out = v;
    return true;
}

// Asks the X library, as SDL will, whether the server at DISPLAY answers.
// The library is loaded only for this question, as SDL loads it too.
bool x_server_answers() {
    void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
    if (!x11) return false;
    using Open = void* (*)(const char*);
    using Close = int (*)(void*);
    auto open = (Open)dlsym(x11, "XOpenDisplay");
    auto close = (Close)dlsym(x11, "XCloseDisplay");
    bool answers = false;
    if (open && close) {
        void* display = open(nullptr);
        answers = display != nullptr;
        if (display) close(display);
    }
    dlclose(x11);
    return answers;
}

// Opens for reading and writing, so a device the player may not write to counts as absent.
bool frame_buffer_opens() {
    int fd = open("/dev/fb0", O_RDWR);
    if (fd < 0) return false;
    close(fd);
    return true;
}

}  // namespace

// Overlays the file on whatever choice already holds: a missing file, an unknown name or a bad
// value changes nothing, and a repeated name takes its last good value. The # lines of the saved
// file need no special case, since # matches neither name.
void LoadDesktopSettings(const char* path, DisplayChoice* choice) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string name, value;
        if (!(words >> name >> value)) continue;
        int v = 0;
        if (name == "scale" && parse_int(value, 0, kMaxScale, &v)) choice->scale = v;
        if (name == "fullscreen" && parse_int(value, 0, 1, &v)) choice->fullscreen = v == 1;
    }
}

bool SaveDesktopSettings(const char* path, const DisplayChoice& choice) {
    // Written aside and renamed over the old file: a game killed or a disk
    // filled in mid-save leaves the last whole choice.
    std::ostringstream out;
    out << "# Velkaris on a desktop: the window's scale (0: the largest that fits)\n"
        << "# and whether the game starts fullscreen (1) or in a window (0).\n"
        << "scale " << choice.scale << "\n"
        << "fullscreen " << (choice.fullscreen ? 1 : 0) << "\n";
    const std::string text = out.str();
    return WriteFileAtomically(path, text.data(), text.size());
}

// Applies options in order, so of --fullscreen and --window the later wins. Options before a bad
// one have already taken effect when false comes back, and --help does not stop the scan, so a bad
// option after it still fails.
bool ParseGameArgs(int argc, char** argv, DisplayChoice* choice, bool* help, std::string* error) {
    *help = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--fullscreen") {
            choice->fullscreen = true;
        } else if (arg == "--window") {
            choice->fullscreen = false;
        } else if (arg == "--scale") {
            if (i + 1 >= argc || !parse_int(argv[i + 1], 0, kMaxScale, &choice->scale)) {
                *error = "--scale needs a whole number from 0 to " + std::to_string(kMaxScale);
                return false;
            }
            ++i;
        } else if (arg == "--help" || arg == "-h") {
            *help = true;
        } else if (arg == "--verbose") {
            LogVerbose = true;
        } else {
            *error = "unknown option " + arg;
            return false;
        }
    }
    return true;
}

bool DisplayAvailable(std::string* why) {
    // A driver chosen from outside is accepted unprobed. A successful probe sets the variable, so
    // later calls also end here.
    if (std::getenv("SDL_VIDEODRIVER")) return true;
    // The display found is the one SDL is told to use: left to choose, SDL
    // would fall back to drawing letters in the terminal whenever its own
    // connection failed after this check had passed.
    const char* display = std::getenv("DISPLAY");
    if (display && *display) {
        if (x_server_answers()) return setenv("SDL_VIDEODRIVER", "x11", 1) == 0;
        // A console with a stale DISPLAY still has its frame buffer.
        if (frame_buffer_opens()) return setenv("SDL_VIDEODRIVER", "fbcon", 1) == 0;
        *why = std::string("no X server answers at DISPLAY=") + display +
               " and there is no framebuffer; start it from a desktop session or on the console";
        return false;
    }
    if (frame_buffer_opens()) return setenv("SDL_VIDEODRIVER", "fbcon", 1) == 0;
    *why = "no display found (no X11 DISPLAY and no framebuffer); start it from a desktop session or on the console";
    return false;
}

bool EnterPlayerFolder(std::string* error) {
    char exe[4096];
    // readlink adds no terminator; the byte held back from its size leaves room for the one stored
    // below.
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return true;
    exe[n] = 0;
    std::string data = InstalledDataDir(exe);
    if (data.empty()) return true;
    // A session started without HOME (a service, `env -i`) still has an
    // account with a home folder.
    const struct passwd* account = getpwuid(getuid());
    std::string why;
    std::string player = PlayerDir(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"),
                                   account ? account->pw_dir : nullptr, &why);
    if (player.empty()) {
        *error = "cannot tell where to keep your settings: " + why;
        return false;
    }
    if (!MakeDirs(player) || chdir(player.c_str()) != 0) {
        *error = "cannot create or enter " + player + ": " + std::strerror(errno);
        return false;
    }
    // Set only once the folder has been entered, so a failure leaves data lookups as they were.
    SetDataDir(data);
    return true;
}

void ShowMessageWindow(const char* text, unsigned ms) {
    std::string why;
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    // The dummy driver is tested first because DisplayAvailable says yes to any preset driver, and
    // the wait would then run with nothing visible.
    if ((driver && std::strcmp(driver, "dummy") == 0) || !DisplayAvailable(&why)) return;
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return;
    SDL_WM_SetCaption("Velkaris", nullptr);
    SDL_Surface* screen = SDL_SetVideoMode(480, 120, 0, SDL_SWSURFACE);
    if (screen && TTF_Init() == 0) {
        SDL_FillRect(screen, nullptr, SDL_MapRGB(screen->format, 255, 255, 255));
        if (TTF_Font* f = TTF_OpenFont(DataPath("font/Digirtu_.ttf"), 14)) {
            std::istringstream lines(text);
            std::string line;
            // Rows start at y = 20, 42, 64, 86 and 108 in the 120-pixel window, so a sixth line
            // would fall outside. The step also runs on continue, so a line that fails to render
            // leaves its gap.
            for (int16_t y = 20; std::getline(lines, line); y = (int16_t)(y + 22)) {
                SDL_Surface* t = TTF_RenderText_Blended(f, line.c_str(), SDL_Color{0, 0, 0, 0});
                if (!t) continue;
                SDL_Rect where = {16, y, 0, 0};
                SDL_BlitSurface(t, nullptr, screen, &where);
                SDL_FreeSurface(t);
            }
            TTF_CloseFont(f);
        }
        TTF_Quit();
        SDL_Flip(screen);
        // Unsigned subtraction stays right when the tick count wraps: start 4294967290 and now 10
        // give 16.
        for (Uint32 start = SDL_GetTicks(); SDL_GetTicks() - start < ms;) {
            SDL_Event e;
            bool done = false;
            while (SDL_PollEvent(&e))
                if (e.type == SDL_QUIT || e.type == SDL_KEYDOWN || e.type == SDL_MOUSEBUTTONDOWN) done = true;
            if (done) break;
            SDL_Delay(20);
        }
    }
    SDL_Quit();
}
