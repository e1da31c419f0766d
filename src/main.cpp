// The velkaris executable: start-up, the frame loop, shutdown.
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include "game/game.h"

// SDL falls back to drawing into the terminal when it finds no display.
// Refuse to start in that case, with one clear line, unless a video driver
// was chosen explicitly.
static bool display_available() {
    if (std::getenv("SDL_VIDEODRIVER") || std::getenv("DISPLAY")) return true;
    int fd = open("/dev/fb0", O_RDWR);
    if (fd < 0) return false;
    close(fd);
    return true;
}

int main(int, char**) {
    if (!display_available()) {
        std::fprintf(stderr, "velkaris: no display found (no X11 DISPLAY and no framebuffer); "
                             "start it from a desktop session or on the console.\n");
        return 1;
    }
    int status = game_startup();
    if (status != 0) return status;
    game_loop();
    game_shutdown();
    return 0;
}
