// The velkaris executable: finds its display and its folders, then runs
// start-up, the frame loop and shutdown.
#include <cstdio>
#include <string>

#include "core/display.h"
#include "core/folder_lock.h"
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
    // driver was chosen explicitly; a display found here is the one SDL
    // uses, so a connection of SDL's own that fails later is the same line.
    if (!DisplayAvailable(&error)) {
        std::fprintf(stderr, "velkaris: %s.\n", error.c_str());
        return 1;
    }
    if (!EnterPlayerFolder(&error)) {
        std::fprintf(stderr, "velkaris: %s.\n", error.c_str());
        return 1;
    }
    // One game at a time in a player's folder: a second copy would corrupt
    // the first one's replays and high scores.  It leaves without touching
    // anything, and so does a copy that cannot take the lock at all (it
    // could not keep a second copy out either).
    switch (LockWorkingFolder(&error)) {
        case FOLDER_LOCKED:
            break;
        case FOLDER_BUSY:
            std::fprintf(stderr, "velkaris: another copy of the game is already running with this player's files.\n");
            ShowMessageWindow("Velkaris is already running.\nOnly one copy at a time can use your settings,\n"
                              "replays and high scores.",
                              6000);
            return 1;
        case FOLDER_ERROR:
            std::fprintf(stderr, "velkaris: %s; the game does not start without it.\n", error.c_str());
            return 1;
    }

    // The command line, checked above, overrides what was remembered.
    LoadDesktopSettings(kDesktopSettingsFile, &displayChoice);
    ParseGameArgs(argc, argv, &displayChoice, &help, &error);
    displayDesktopAllowed = true;

    // Closing the terminal (SIGHUP), Ctrl+C and SIGTERM end the game as the
    // window's close does: settings saved, an unfinished recording dropped.
    game_catch_stop_signals();
    int status = game_startup(FolderRole::Owner);
    if (status != 0) return status;
    game_loop();
    game_shutdown();
    if (Display_IsDesktop()) SaveDesktopSettings(kDesktopSettingsFile, displayChoice);
    return 0;
}
