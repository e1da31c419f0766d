#include "playfield/foreground.h"

#include <SDL.h>
#include <cstring>

#include "audio/sound.h"
#include "core/screen.h"
#include "core/state.h"
#include "playfield/terrain.h"

int16_t CurrentLine = 0;
int32_t HeightToggle = 0;
int32_t levelBonusGiven = 0;

static const int kRowBytes = kWindowWidth * (int)sizeof(uint16_t);

const WindowRows& CurrentWindowRows() {
    static WindowRows w;
    if (w.line_ != CurrentLine || w.current_ != pCurrentLevel || w.next_ != pNextLevel) {
        const WindowPixels window;
        for (int y = 0; y < kWindowHeight; ++y) w.rows_[y] = window.at(0, y);
        w.line_ = CurrentLine;
        w.current_ = pCurrentLevel;
        w.next_ = pNextLevel;
    }
    return w;
}

uint16_t* TerrainPixelAt(int cx, int cy) {
    if (cx < 0) cx = 0;
    if (cx > kWindowWidth - 1) cx = kWindowWidth - 1;
    return HostGetBackgroundPixel(cx, cy);
}

// Copies `rows` map rows starting at map row `from` into destination rows
// starting at `to`.
static void copy_rows(uint8_t* dst, int pitchBytes, int to, const uint16_t* map, int from, int rows) {
    if (rows <= 0) return;
    const uint16_t* src = map + from * kMapWidth;
    if (pitchBytes == kRowBytes) {
        std::memcpy(dst + to * kRowBytes, src, (size_t)rows * kRowBytes);
        return;
    }
    for (int r = 0; r < rows; ++r)
        std::memcpy(dst + (to + r) * pitchBytes, src + r * kMapWidth, kRowBytes);
}

void BuildForegroundWindowPitched(uint8_t* dst, int pitchBytes, const uint16_t* current,
                                  const uint16_t* next, int c) {
    if (c <= 119) {
        copy_rows(dst, pitchBytes, 0, current, 120 - c, kWindowHeight);
        return;
    }
    const int k = 240 - c;  // current-map rows still in view
    copy_rows(dst, pitchBytes, 120 - k, current, 0, k);
    copy_rows(dst, pitchBytes, 0, next, 360 - c, c - 120);
}

void BuildForegroundWindow(uint16_t* dst, const uint16_t* current, const uint16_t* next, int c) {
    BuildForegroundWindowPitched((uint8_t*)dst, kRowBytes, current, next, c);
}

// The terrain layer is written directly only when it is the 160 × 120
// 16-bit surface it was created as.
static bool foreground_writable() {
    return ForeBufferH && ForeBufferH->format->BytesPerPixel == 2 && ForeBufferH->w >= kWindowWidth &&
           ForeBufferH->h >= kWindowHeight && ForeBufferH->pitch >= kRowBytes;
}

void ClearForeground() {
    if (!foreground_writable()) return;
    SDL_LockSurface(ForeBufferH);
    std::memset(ForeBufferH->pixels, 0, (size_t)ForeBufferH->pitch * ForeBufferH->h);
    SDL_UnlockSurface(ForeBufferH);
}

void HostUpdateForeground() {
    GlobalStateRecord& g = GlobalState;

    // At most one line per frame, however often the ship asked.
    if (HeightToggle > 0) {
        g.linesClimbed += 1;
        CurrentLine += 1;
        g.score += (uint32_t)g.level;
        levelBonusGiven = 0;
    }

    // Line 180 of every map passes a level: the time left pays the bonus
    // and the timer gains a minute, capped at 99.
    if (CurrentLine == 180 && GameState == STATE_PLAYING && levelBonusGiven == 0) {
        g.score += (uint32_t)(g.timeLeft * (g.level + 1));
        g.level += 1;
        g.timeLeft += 60;
        if (g.timeLeft >= 100) g.timeLeft = 99;
        levelBonusGiven = 1;
        playChunk(SND_LEVEL_UP);
    }

    // The current map has scrolled through: the next one takes its place and
    // the one that left the view is regenerated above it.
    if (CurrentLine == 240) {
        uint16_t* t = pCurrentLevel;
        pCurrentLevel = pNextLevel;
        pNextLevel = t;
        CurrentLine = 0;
        if (g.gameMode >= 1 && g.gameMode <= 3) {
            CurrentLevel += 1;
            GenerateLevelMap(CurrentLevel, pNextLevel);
        }
    }

    if (foreground_writable()) {
        SDL_LockSurface(ForeBufferH);
        BuildForegroundWindowPitched((uint8_t*)ForeBufferH->pixels, ForeBufferH->pitch, pCurrentLevel,
                                     pNextLevel, CurrentLine);
        SDL_UnlockSurface(ForeBufferH);
    }

    HeightToggle = 0;
}

void CopyTerrainLayer(const uint16_t* src, int srcPitch, uint16_t* dst, int dstPitch, int w, int h) {
    // No branch: every pixel is chosen, so that the compiler runs the loop
    // over many pixels at a time.
    for (int y = 0; y < h; ++y, src += srcPitch, dst += dstPitch)
        for (int x = 0; x < w; ++x) dst[x] = src[x] != 0 ? src[x] : dst[x];
}

void HostDrawForeground() {
    if (!ForeBufferH || !BackBufferH) return;
    const int w = screenWidth / 2, h = screenHeight / 2;
    // Both layers are made alike, in the screen's format; pixels are copied
    // as they are only between surfaces of one 16-bit format with no alpha,
    // where SDL's blit would copy them unchanged too.
    const SDL_PixelFormat* f = ForeBufferH->format;
    const SDL_PixelFormat* b = BackBufferH->format;
    if (foreground_writable() && b->BytesPerPixel == 2 && b->Rmask == f->Rmask && b->Gmask == f->Gmask &&
        b->Bmask == f->Bmask && f->Amask == 0 && b->Amask == 0 && BackBufferH->w >= w && BackBufferH->h >= h &&
        w <= kWindowWidth && h <= kWindowHeight) {
        SDL_LockSurface(ForeBufferH);
        SDL_LockSurface(BackBufferH);
        CopyTerrainLayer((const uint16_t*)ForeBufferH->pixels, ForeBufferH->pitch / 2, (uint16_t*)BackBufferH->pixels,
                         BackBufferH->pitch / 2, w, h);
        SDL_UnlockSurface(BackBufferH);
        SDL_UnlockSurface(ForeBufferH);
        return;
    }
    // A plain colour key, not a run-length encoded one: the foreground is
    // rebuilt every frame of play, and SDL would encode it again each time
    // it is unlocked, which costs more than the runs save in the blit.
    SDL_SetColorKey(ForeBufferH, SDL_SRCCOLORKEY, 0);
    SDL_Rect src = {0, 0, (Uint16)w, (Uint16)h};
    SDL_Rect dst = {0, 0, 0, 0};
    SDL_BlitSurface(ForeBufferH, &src, BackBufferH, &dst);
}

void DrawForeground() {
    HostDrawForeground();
}

void InitLevelMaps(int L) {
    ClearForeground();
    CurrentLine = 0;
    // New maps, so no bonus of theirs is paid yet.  A flag left set by the
    // last game (or by a playback ended at line 180) would change nothing
    // this game scores, since the first climbed line clears it, but it
    // would make the game's state depend on what was played before it,
    // which a playback of its replay cannot know.
    levelBonusGiven = 0;
    pCurrentLevel = Level1;
    pNextLevel = Level2;
    CurrentLevel = L;
    const int mode = GlobalState.gameMode;
    if (mode >= 1 && mode <= 3) {
        GenerateLevelMap(L, Level1);
        CurrentLevel = CurrentLevel + 1;
        GenerateLevelMap(CurrentLevel, Level2);
    }
    GameState = STATE_PLAYING;
}
