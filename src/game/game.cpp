#include "game/game.h"

#include <SDL.h>
#include <SDL_mixer.h>
#include <SDL_ttf.h>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "audio/sound.h"
#include "core/display.h"
#include "core/fixed.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/platform.h"
#include "core/random.h"
#include "core/state.h"
#include "gfx/text.h"
#include "gfx/vector_ship.h"
#include "particles/frags.h"
#include "particles/pool.h"
#include "particles/render.h"
#include "particles/simulation.h"
#include "playfield/background.h"
#include "playfield/foreground.h"
#include "playfield/levelscript.h"
#include "playfield/terrain.h"
#include "playfield/water.h"
#include "records/recovery.h"
#include "records/replay.h"
#include "screens/controls.h"
#include "screens/hud.h"
#include "screens/menus.h"
#include "screens/name_entry.h"
#include "screens/overlays.h"
#include "ship/flight.h"
#include "ship/control_map.h"
#include "ship/input.h"
#include "ship/rules.h"
#include "ship/ship.h"

int cycleDurationTime = 25;
int lastFrameTicks = 0;
int TitleCounter = 0;
int pauseFrame = 0;

void (*game_after_logic)(void) = nullptr;
void (*game_pending_start)(void) = nullptr;

static SDL_Surface* create_half_surface(int w, int h) {
    const SDL_PixelFormat* f = screenBufferH->format;
    return SDL_CreateRGBSurface(SDL_HWSURFACE, w, h, f->BitsPerPixel, f->Rmask, f->Gmask, f->Bmask, f->Amask);
}

namespace {

volatile sig_atomic_t stopSignal = 0;

// The first signal asks the loop to end; a second, while the game is still
// shutting down, ends the process as the signal would by default.
void on_stop_signal(int sig) {
    if (stopSignal) {
        struct sigaction fallback = {};
        fallback.sa_handler = SIG_DFL;
        sigemptyset(&fallback.sa_mask);
        sigaction(sig, &fallback, nullptr);
        raise(sig);
        return;
    }
    stopSignal = sig;
}

}  // namespace

void game_catch_stop_signals() {
    struct sigaction action = {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGHUP, SIGINT, SIGTERM}) sigaction(sig, &action, nullptr);
}

int game_stop_signal() { return stopSignal; }

int game_startup(FolderRole role) {
    screenWidth = 320;
    screenHeight = 240;
    screen_width_16 = 159 * 65536;
    screen_height_16 = 119 * 65536;

    SDL_Init(Host_SDLInitFlags());
    SDL_ShowCursor(0);
    screenBufferH = Display_Open();
    if (!screenBufferH) {
        // Nothing can be drawn without a screen: stop here, with one line.
        std::fprintf(stderr, "velkaris: no display: the video output could not be opened (%s).\n", SDL_GetError());
        SDL_Quit();
        return 1;
    }
    LogNote("Startup.\n");
    SDL_ShowCursor(0);
    SDL_WM_SetCaption("Velkaris", nullptr);
    Joystick = SDL_JoystickOpen(0);
    LoadControlMap(kControlsFile, Display_IsDesktop());
    hostDesktopConventions = Display_IsDesktop();

    TTF_Init();
    // The handheld mixes in short buffers, for the least delay.  A desktop
    // takes 1 024 samples (46 ms), as desktop games commonly do: its sound
    // thread then wakes 21 times a second instead of 86, and every wake-up
    // costs more there than the mixing does.
    Mix_OpenAudio(22050, AUDIO_S16LSB, 2, Display_IsDesktop() ? 1024 : 256);
    font = TTF_OpenFont(DataPath("font/Digirtu_.ttf"), 14);
    CheckFontOpened("font/Digirtu_.ttf");

    // Both generators are seeded from one tick count.
    uint32_t t = Host_GetTicks();
    init_genrand(t);
    rand_seed(t, 2 * t, 3 * t);

    initSound();

    LogNote("If you can read this then your Serial Cable is working!\n");

    HostInitShip();
    Init_Vector_Shapes();

    Build_Sin_Cos_Tables();
    Build_Particle_Palette(screenBufferH->format);
    Init_Reset_Particles();
    Init_Reset_Frags();

    cycleDurationTime = 25;
    lastFrameTicks = (int)Host_GetTicks();

    BackBufferH = create_half_surface(screenWidth / 2, screenHeight / 2);
    ForeBufferH = create_half_surface(screenWidth / 2, screenHeight / 2);
    pausePanelSurface = create_half_surface(200, 100);
    if (pausePanelSurface) {
        SDL_LockSurface(pausePanelSurface);
        Uint32 white = SDL_MapRGB(pausePanelSurface->format, 255, 255, 255);
        std::memset(pausePanelSurface->pixels, (int)(white & 0xFF), 40000);
        SDL_UnlockSurface(pausePanelSurface);
    }

    Settings_Load(&GlobalState, kSettingsFile);
    if (role == FolderRole::Owner) {
        mkdir("HiScore", 0700);  // an existing directory is fine
        // A game stopped in mid-save left its temporary files, perhaps an
        // unfinished table change.  Only the owner may touch them: beside
        // a running game they are that game's saves in progress.
        RecoverRecords();
    }
    GlobalState.playMode = 1;
    SetChunkVolume();
    Mix_VolumeMusic(GlobalState.musicVolume);
    Init_Reset_Particles();
    Init_Reset_Frags();

    loadScripts();
    Build_Refraction_Table();
    ChangeBackground(0);
    // Generates the first maps for the saved game mode; the title below
    // overrides the state this sets.
    InitLevelMaps(1);

    LoadKeyboardPictures();
    bottomSurface = LoadDisplayPicture("Images/BottomBar.bmp");

    GameState = STATE_TITLE;
    TitleCounter = 0;
    return 0;
}

void game_set_pause(int pause) {
    paused = pause == 1 ? 1 : 0;
    CurrentMenuSelection = 0;
}

static void title_step() {
    if (TitleCounter == 125) {
        ChangeBackground(1);
        GameState = STATE_MAIN_MENU;
        // A key held as the title ends acts on the menu only once let go.
        inputLatch = 1;
    }
    ++TitleCounter;
}

// The branch of the current state.  Returns 1 when a menu started a replay
// playback: the playback begins with the next frame's logic, so the rest of
// this logic step is skipped.
static int run_state_branch() {
    switch (GameState) {
        case STATE_TITLE:
            title_step();
            break;
        case STATE_PLAYING:
            HostPlayingStep();
            break;
        case STATE_GAME_OVER:
            HostGameOverStep();
            break;
        case STATE_MAIN_MENU:
        case STATE_START_MENU:
        case STATE_OPTIONS_MENU:
        case STATE_CREDITS:
        case STATE_HOW_TO_PLAY:
        case STATE_HIGH_SCORES:
            return HostMenuStep();
        case STATE_CONTROLS:
            HostControlsStep();
            break;
        case STATE_ENTER_NAME:
            HostNameEntryStep();
            break;
        default:
            break;
    }
    return 0;
}

void game_update() {
    HostSampleInput();
    if (game_pending_start) {
        void (*start)(void) = game_pending_start;
        game_pending_start = nullptr;
        start();
    } else if (run_state_branch()) {
        return;
    }
    // Once the ripples have died out the undisturbed picture comes back.
    if (UpdateWaveMap()) RestoreBackgroundDisplay();
    Process_Particles();
    HostUpdateForeground();

    HostCheckLifeLost();
}

// The frags move in every drawn frame except those spent in the pause menu.
static void frags_step() {
    if (pauseFrame)
        Draw_Frags();
    else
        Process_Frags();
}

// The screens drawn over the playfield: all but the start-up one.
static bool draws_playfield(int state) {
    switch (state) {
        case STATE_TITLE:
        case STATE_MAIN_MENU:
        case STATE_START_MENU:
        case STATE_OPTIONS_MENU:
        case STATE_CONTROLS:
        case STATE_CREDITS:
        case STATE_HOW_TO_PLAY:
        case STATE_ENTER_NAME:
        case STATE_HIGH_SCORES:
        case STATE_PLAYING:
        case STATE_LIFE_LOST:
        case STATE_GAME_OVER:
            return true;
        default:
            return false;
    }
}

// The background picture, with terrain during a game, then the frags and
// the particles.
static void draw_playfield(bool terrain) {
    DrawBackground();
    if (terrain) DrawForeground();
    frags_step();
    Draw_Particles();
}

void game_draw() {
    if (!draws_playfield(GameState)) return;
    const bool in_game = GameState == STATE_PLAYING || GameState == STATE_LIFE_LOST;
    draw_playfield(in_game || GameState == STATE_GAME_OVER);
    switch (GameState) {
        case STATE_TITLE:
            break;
        case STATE_PLAYING:
        case STATE_LIFE_LOST:
            HostDrawStats();
            if (GameState == STATE_PLAYING) HostDrawVectorShip();
            if (GlobalState.playMode == 2) HostDrawReplay();
            if (GameState == STATE_PLAYING) HostDrawKeyHint();
            if (paused) HostDrawGameMenu(0, 0, screenWidth, screenHeight);
            break;
        case STATE_GAME_OVER:
            HostDrawStats();
            HostDrawGameOver();
            break;
        default:
            // The menu screens, the high score table and the name keyboard.
            HostDrawMenu();
            break;
    }
}

void game_draw_unseen() {
    if (!draws_playfield(GameState)) return;
    // What DrawBackground and frags_step do besides pixels.
    SettleRefractedWater();
    if (!pauseFrame) Move_Frags();
    if (GameState == STATE_PLAYING) HostPlaceVectorShip();
}

// The logic step of a frame: the pause menu's or the game's.
static void frame_logic() {
    // A pause begins: the press that paused (Return, say, which also
    // confirms a row) is still held and must not choose a row; and the key
    // that resumes (Escape, which is also the back action, or Space, which
    // is also the special weapon) must not act in play until let go.
    if (paused && !pauseFrame) {
        pauseLatch = 1;
        backLatch = 1;
        specialLatch = 1;
    }
    pauseFrame = paused ? 1 : 0;
    if (pauseFrame)
        game_pause_update();
    else
        game_update();
    if (game_after_logic) game_after_logic();
}

int game_advance() {
    Display_Present();
    frame_logic();
    if (GameState != STATE_STARTING) game_draw();
    return 1;
}

void game_advance_unseen() {
    // The terrain layer, the water and the particle list are only ever
    // drawn.  Without the layer the scroll still scores, swaps and
    // regenerates the maps, but copies no pixels (and a layer that has been
    // blitted is re-encoded at every lock).
    SDL_Surface* layer = ForeBufferH;
    ForeBufferH = nullptr;
    waterUnseen = true;
    particlesUnseen = true;
    frame_logic();
    particlesUnseen = false;
    waterUnseen = false;
    ForeBufferH = layer;
    if (GameState != STATE_STARTING) game_draw_unseen();
}

namespace {

bool haveFocus = true;

// A window that loses its input focus, or is minimised, has no focus until
// both are back.
bool inputFocus = true;
bool windowShown = true;

void on_active_event(const SDL_ActiveEvent& active) {
    if (active.state & SDL_APPINPUTFOCUS) inputFocus = active.gain != 0;
    if (active.state & SDL_APPACTIVE) windowShown = active.gain != 0;
    game_set_focus(inputFocus && windowShown);
}

}  // namespace

void game_set_focus(bool focused) {
    if (!hostDesktopConventions) return;
    haveFocus = focused;
    // A live game pauses as the back action would pause it; a playback
    // cannot be paused and only waits.
    const bool live_play = GameState == STATE_PLAYING || GameState == STATE_LIFE_LOST;
    if (!focused && live_play && !paused && GlobalState.playMode != 2) game_set_pause(1);
}

bool game_frames_run() {
    return haveFocus || paused;
}

bool game_loop_step() {
    if (stopSignal) {
        quit = 1;
        return false;
    }
    // Every event waiting is taken: the window's focus changes may stand
    // behind key events.
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (event.type == SDL_QUIT) {
            quit = 1;
            return false;
        }
        if (event.type == SDL_ACTIVEEVENT) on_active_event(event.active);
        if (event.type == SDL_VIDEORESIZE) Display_Resize(event.resize.w, event.resize.h);
        if (event.type == SDL_VIDEOEXPOSE) Display_Redraw();
    }
    // Wait until a whole frame period has passed since the previous frame
    // began: asleep, so that a handheld's battery is not spent spinning, and
    // in one sleep where the clock allows, as every wake-up costs as much as
    // a small frame.  Differences are signed, as the tick counter may wrap.
    for (;;) {
        int32_t waited = (int32_t)(Host_GetTicks() - (uint32_t)lastFrameTicks);
        int32_t left = cycleDurationTime - waited;
        if (left <= 0) break;
        Host_Delay((uint32_t)left);
    }
    lastFrameTicks = (int)Host_GetTicks();
    if (!game_frames_run()) {
        // Waiting for the focus: the picture drawn last is shown again (a
        // window uncovered needs it), and nothing moves.
        Display_Present();
        return true;
    }
    game_advance();
    // A playback cannot be paused: its back control ends it instead.
    if (BackButtonHeld() && !paused && GameState == STATE_PLAYING && GlobalState.playMode != 2) game_set_pause(1);
    return true;
}

void game_loop() {
    while (!quit) {
        if (!game_loop_step()) break;
    }
}

void game_end_session() {
    // A game that has ended keeps its replay, even while it waits for its
    // player's name (with the name as typed so far); a game that has not
    // ended keeps no replay of itself, and the settings saved are the
    // player's own, never those of a replay being watched.
    HostFinishGame();
    HostAbandonRecording();
    HostEndPlayback();
    if (GlobalState.playMode == 2) GlobalState.playMode = 1;
}

void game_shutdown() {
    game_end_session();
    closeSound();
    ClearTextCache();
    if (font) TTF_CloseFont(font);
    font = nullptr;
    TTF_Quit();
    Settings_Save(&GlobalState, kSettingsFile);
    if (BackBufferH) SDL_FreeSurface(BackBufferH);
    if (ForeBufferH) SDL_FreeSurface(ForeBufferH);
    BackBufferH = nullptr;
    ForeBufferH = nullptr;
    FreeBackground();
    FreeKeyboardPictures();
    if (pausePanelSurface) SDL_FreeSurface(pausePanelSurface);
    if (bottomSurface) SDL_FreeSurface(bottomSurface);
    pausePanelSurface = nullptr;
    bottomSurface = nullptr;
    Display_Close();
    SDL_Quit();
    screenBufferH = nullptr;
}
