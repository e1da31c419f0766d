// The velkaris executable: finds its display and its folders, then runs
// start-up, the frame loop and shutdown.
#include <cstdio>
#include <string>

#include "core/display.h"
#include "game/desktop.h"
#include "game/game.h"

int main(int argc, char** argv) {
    // The remembered settings are read once the player's folder is known;
    // the command line is checked before anything starts.
    DisplayChoice asked;
    bool help = false;
    std::string error;
    if (!ParseGameArgs(argc, argv, &asked, &help, &error)) {
        std::fprintf(stderr, "velkaris: %s\n%s", error.c_str(), kGameUsage);
        return 2;
    }
    if (help) {
        std::fputs(kGameUsage, stdout);
        return 0;
    }
    // SDL falls back to drawing into the terminal when it finds no display.
    // Refuse to start in that case, with one clear line, unless a video
    // driver was chosen explicitly.
    if (!DisplayAvailable(&error)) {
        std::fprintf(stderr, "velkaris: %s.\n", error.c_str());
        return 1;
    }
    if (!EnterPlayerFolder(&error)) {
        std::fprintf(stderr, "velkaris: %s.\n", error.c_str());
        return 1;
    }

    // The command line, checked above, overrides what was remembered.
    LoadDesktopSettings(kDesktopSettingsFile, &displayChoice);
    ParseGameArgs(argc, argv, &displayChoice, &help, &error);
    displayDesktopAllowed = true;

    int status = game_startup();
    if (status != 0) return status;
    game_loop();
    game_shutdown();
    if (Display_IsDesktop()) SaveDesktopSettings(kDesktopSettingsFile, displayChoice);
    return 0;
}
