/*
 * Defines the shared screen sizes, surface pointers and font pointer; the pointers begin as null.
 */
#include "core/screen.h"

SDL_Surface* screenBufferH = nullptr;
int screenWidth = 320;
int screenHeight = 240;
int screen_width_16 = 159 * 65536;
int screen_height_16 = 119 * 65536;
_TTF_Font* font = nullptr;
SDL_Surface* BackBufferH = nullptr;
SDL_Surface* ForeBufferH = nullptr;
SDL_Surface* pausePanelSurface = nullptr;
SDL_Surface* bottomSurface = nullptr;
