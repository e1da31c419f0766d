/* The least that any SDL 1.2 game playing at 40 frames a second in a window
 * costs: per frame one sleep, one event poll and one window update of a
 * changed rectangle, with a tune playing through SDL_mixer.  It draws
 * nothing worth seeing and has no game in it.  desktop_cpu.sh --floor runs
 * it in place of the game, so that the game's figure can be read against
 * what SDL and the window system take on the same machine in the same hour.
 *
 *   sdl_floor SCALE TUNE      (a 320 x 240 picture shown SCALE times)
 */
#include <SDL.h>
#include <SDL_mixer.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const int scale = atoi(argv[1]);
    if (scale < 1 || scale > 16) return 2;
    const int w = 320 * scale, h = 240 * scale;
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_AUDIO) != 0) return 1;
    SDL_WM_SetCaption("Velkaris", NULL);
    SDL_Surface* screen = SDL_SetVideoMode(w, h, 32, SDL_SWSURFACE);
    if (!screen || Mix_OpenAudio(22050, AUDIO_S16LSB, 2, 1024) != 0) return 1;
    /* Without its tune the floor would leave out the sound thread. */
    Mix_Music* tune = Mix_LoadMUS(argv[2]);
    if (!tune || Mix_PlayMusic(tune, -1) != 0) return 1;
    /* A frame of play changes about a thousand of its 76 800 pixels, inside
     * a rectangle of about 3 700 (64 x 58) that the window is sent. */
    const int rw = 64 * scale, rh = 58 * scale;
    Uint32 last = SDL_GetTicks();
    for (unsigned frame = 0;; ++frame) {
        SDL_Event event;
        if (SDL_PollEvent(&event) && event.type == SDL_QUIT) break;
        for (;;) {
            int left = 25 - (int)(SDL_GetTicks() - last);
            if (left <= 0) break;
            SDL_Delay((Uint32)left);
        }
        last = SDL_GetTicks();
        if (SDL_MUSTLOCK(screen)) SDL_LockSurface(screen);
        for (int y = 0; y < rh; ++y) memset((Uint8*)screen->pixels + (size_t)y * screen->pitch, frame & 255, (size_t)rw * 4);
        if (SDL_MUSTLOCK(screen)) SDL_UnlockSurface(screen);
        SDL_UpdateRect(screen, 0, 0, rw, rh);
    }
    Mix_CloseAudio();
    SDL_Quit();
    return 0;
}
