// Start-up, the fixed-rate frame loop with its state dispatch, and shutdown.
//
// Every frame shows the previously drawn picture, runs one logic step for the
// current GameState (or the pause menu's) and draws the next picture.  Every
// speed, timer and countdown of the game counts these 25 ms frames.
#pragma once

#include <cstdint>

struct SDL_Surface;
struct _TTF_Font;

extern SDL_Surface* screenBufferH;      // the 320 × 240 screen
extern int screenWidth, screenHeight;   // 320, 240
extern int screen_width_16, screen_height_16;  // 159 and 119 in 16.16
extern _TTF_Font* font;
extern SDL_Surface* BackBufferH;        // 160 × 120 playfield composition
extern SDL_Surface* ForeBufferH;        // 160 × 120 terrain layer
extern SDL_Surface* pausePanelSurface;  // 200 × 100 white panel
extern SDL_Surface* bottomSurface;      // the HUD bar picture, or null
extern int cycleDurationTime;           // frame period in ms
extern int lastFrameTicks;              // tick at which the previous frame began
extern int quit;
extern int paused;
extern int TitleCounter;

// Everything main does before the frame loop.  Returns 0 when the game can
// run, non-zero (the exit status) when it cannot.
int game_startup();
// The frame loop; returns when quit is set.
void game_loop();
// One pass of the loop: poll, wait for the frame's tick, advance, pause check.
// Returns false when a quit event ended the loop before the frame ran.
bool game_loop_step();
// One frame: show, logic, draw.  Always 1.
int game_advance();
void game_update();
void game_draw();
void game_set_pause(int pause);
void game_shutdown();

// Called, when set, after each frame's logic step and before its drawing;
// the headless runner uses it to look at the world between the two.
extern void (*game_after_logic)(void);

// Name of the settings file in the working directory.
extern const char* const kSettingsFile;
