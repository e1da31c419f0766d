#include "core/display.h"

#include <SDL.h>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/platform.h"
#include "core/screen.h"

DisplayChoice displayChoice;
bool displayDesktopAllowed = false;

namespace {

constexpr int kW = 320;
constexpr int kH = 240;

bool desktop = false;      // opened on a desktop: screenBufferH is our own surface
SDL_Surface* output = nullptr;  // the window or fullscreen video surface
int desktopW = 0, desktopH = 0;
int scale = 1;
DisplayRect picture = {0, 0, kW, kH};
DisplayPalette palette;
bool toggleHeld = false;  // F11 or Alt+Enter still down since the last toggle
// The frame shown last, so that only the rows that changed are scaled and
// sent to the window; invalid after a mode change.
uint16_t shown[kW * kH];
bool shownValid = false;

// Window systems, where a 320 × 240 window would be a postage stamp.  Frame
// buffers, text drivers and the dummy driver keep the plain screen.
bool is_window_system(const char* driver) {
    for (const char* name : {"x11", "Quartz", "windib", "directx"})
        if (std::strcmp(driver, name) == 0) return true;
    return false;
}

// 16-bit outputs take the screen's pixels as they are; anything else gets
// 32-bit pixels, which the scaler writes whole.
int output_depth() {
    const SDL_VideoInfo* info = SDL_GetVideoInfo();
    return info && info->vfmt && info->vfmt->BitsPerPixel == 16 ? 16 : 32;
}

void clear_output() {
    SDL_FillRect(output, nullptr, SDL_MapRGB(output->format, 0, 0, 0));
    SDL_UpdateRect(output, 0, 0, 0, 0);
}

// Sets the window or fullscreen mode for `choice`; false when SDL refused.
bool set_mode(const DisplayChoice& choice) {
    int depth = output_depth();
    SDL_Surface* out = nullptr;
    if (choice.fullscreen) {
        out = SDL_SetVideoMode(desktopW, desktopH, depth, SDL_SWSURFACE | SDL_FULLSCREEN);
        if (!out) return false;
        scale = Display_FitScale(out->w, out->h);
    } else {
        int fit = Display_FitScale(desktopW, desktopH);
        scale = choice.scale > 0 ? choice.scale : fit;
        if (scale > fit) {
            // A window larger than the desktop could not be seen whole.
            std::printf("Scale %d does not fit the %d x %d desktop; using %d.\n", scale, desktopW, desktopH, fit);
            scale = fit;
        }
        // The window can be resized: the picture then takes the largest
        // whole scale that fits it, centred on black (Display_Resize).
        out = SDL_SetVideoMode(kW * scale, kH * scale, depth, SDL_SWSURFACE | SDL_RESIZABLE);
        if (!out) return false;
    }
    output = out;
    picture = Display_Letterbox(out->w, out->h, scale);
    Display_BuildPalette(output, &palette);
    clear_output();
    shownValid = false;
    return true;
}

// Nothing in the game uses SDL's timer callbacks, and on Linux the timer
// system keeps a thread that wakes every millisecond whether or not a timer
// is set: about 900 wake-ups a second that a handheld pays for in battery
// and a desktop in a busy core.  It is stopped once the screen is open;
// SDL_GetTicks and SDL_Delay do not need it.
void stop_idle_timer() {
    SDL_QuitSubSystem(SDL_INIT_TIMER);
}

// F11, or Return while an Alt key is held, toggles once per press.  The
// keys of both are kept from the game (Host_KeyState), so that they do not
// also pause or confirm.
void check_toggle_keys() {
    const Uint8* keys = SDL_GetKeyState(nullptr);
    bool alt = keys[SDLK_LALT] || keys[SDLK_RALT];
    bool pressed = keys[SDLK_F11] || (alt && keys[SDLK_RETURN]);
    if (pressed && !toggleHeld) Display_ToggleFullscreen();
    toggleHeld = pressed;
}

}  // namespace

int Display_FitScale(int w, int h) {
    int s = 1;
    while (kW * (s + 1) <= w && kH * (s + 1) <= h) ++s;
    return s;
}

DisplayRect Display_Letterbox(int out_w, int out_h, int s) {
    DisplayRect r;
    r.w = kW * s;
    r.h = kH * s;
    r.x = (out_w - r.w) / 2;
    r.y = (out_h - r.h) / 2;
    return r;
}

void Display_BuildPalette(const SDL_Surface* out, DisplayPalette* p) {
    p->bytesPerPixel = out->format->BytesPerPixel;
    for (uint32_t v = 0; v < 65536; ++v) {
        uint32_t r = v >> 11, g = (v >> 5) & 63, b = v & 31;
        p->value[v] = SDL_MapRGB(out->format, (Uint8)(r << 3 | r >> 2), (Uint8)(g << 2 | g >> 4),
                                 (Uint8)(b << 3 | b >> 2));
    }
}

// Copies n bytes to dst, which nothing will read back soon: the window
// system takes the picture from memory.  Streaming stores skip reading each
// line of the output into the cache before overwriting it.
static void copy_out(uint8_t* dst, const uint8_t* src, size_t n) {
#if defined(__SSE2__)
    while (n > 0 && ((uintptr_t)dst & 15) != 0) {
        *dst++ = *src++;
        --n;
    }
    for (; n >= 64; n -= 64, dst += 64, src += 64) {
        __m128i a = _mm_loadu_si128((const __m128i*)src);
        __m128i b = _mm_loadu_si128((const __m128i*)(src + 16));
        __m128i c = _mm_loadu_si128((const __m128i*)(src + 32));
        __m128i d = _mm_loadu_si128((const __m128i*)(src + 48));
        _mm_stream_si128((__m128i*)dst, a);
        _mm_stream_si128((__m128i*)(dst + 16), b);
        _mm_stream_si128((__m128i*)(dst + 32), c);
        _mm_stream_si128((__m128i*)(dst + 48), d);
    }
#endif
    std::memcpy(dst, src, n);
}

template <typename Pixel>
static void scale_rows(const SDL_Surface* in, SDL_Surface* out, int x, int y, int s, const uint32_t* value,
                       int first, int last, int left = 0, int right = kW - 1) {
    // One output row is built in a small buffer that stays in the cache,
    // then sent to each of its s lines.  Only columns left..right are done.
    static Pixel line[kW * 16];
    if (s > 16 || left > right) return;
    const size_t row_bytes = (size_t)(right - left + 1) * s * sizeof(Pixel);
    for (int j = first; j <= last; ++j) {
        const uint16_t* src = (const uint16_t*)((const uint8_t*)in->pixels + (size_t)j * in->pitch);
        Pixel* dst = line;
        for (int i = left; i <= right; ++i) {
            Pixel v = (Pixel)value[src[i]];
            for (int k = 0; k < s; ++k) *dst++ = v;
        }
        uint8_t* top = (uint8_t*)out->pixels + (size_t)(y + j * s) * out->pitch +
                       (size_t)(x + left * s) * sizeof(Pixel);
        // A short span (the few pixels a particle or a counter changed)
        // covers only parts of its cache lines, which cost more streamed
        // than stored plainly.
        if (row_bytes < 1024)
            for (int k = 0; k < s; ++k) std::memcpy(top + (size_t)k * out->pitch, line, row_bytes);
        else
            for (int k = 0; k < s; ++k) copy_out(top + (size_t)k * out->pitch, (const uint8_t*)line, row_bytes);
    }
#if defined(__SSE2__)
    _mm_sfence();
#endif
}

void Display_ScaleRows(const SDL_Surface* in, SDL_Surface* out, int x, int y, int s, const DisplayPalette& p,
                       int first, int last) {
    if (p.bytesPerPixel == 2)
        scale_rows<uint16_t>(in, out, x, y, s, p.value, first, last);
    else if (p.bytesPerPixel == 4)
        scale_rows<uint32_t>(in, out, x, y, s, p.value, first, last);
}

void Display_ScaleSpan(const SDL_Surface* in, SDL_Surface* out, int x, int y, int s, const DisplayPalette& p,
                       int row, int left, int right) {
    if (p.bytesPerPixel == 2)
        scale_rows<uint16_t>(in, out, x, y, s, p.value, row, row, left, right);
    else if (p.bytesPerPixel == 4)
        scale_rows<uint32_t>(in, out, x, y, s, p.value, row, row, left, right);
}

void Display_ScaleFrame(const SDL_Surface* in, SDL_Surface* out, int x, int y, int s, const DisplayPalette& p) {
    Display_ScaleRows(in, out, x, y, s, p, 0, kH - 1);
}

SDL_Surface* Display_Open() {
    desktop = false;
    output = nullptr;
    if (displayDesktopAllowed) {
        char driver[32] = "";
        SDL_VideoDriverName(driver, sizeof driver);
        const SDL_VideoInfo* info = SDL_GetVideoInfo();
        desktopW = info ? info->current_w : 0;
        desktopH = info ? info->current_h : 0;
        desktop = is_window_system(driver) && (desktopW > kW || desktopH > kH);
    }
    if (!desktop) {
        SDL_Surface* screen = SDL_SetVideoMode(kW, kH, 16, 0);
        stop_idle_timer();
        return screen;
    }

    SDL_Surface* screen = SDL_CreateRGBSurface(SDL_SWSURFACE, kW, kH, 16, 0xF800, 0x07E0, 0x001F, 0);
    if (!screen) return nullptr;
    if (!set_mode(displayChoice)) {
        // A fullscreen mode that SDL refuses leaves the window.
        displayChoice.fullscreen = false;
        if (!set_mode(displayChoice)) {
            SDL_FreeSurface(screen);
            return nullptr;
        }
    }
    stop_idle_timer();
    // Mouse motion and the pad's sticks and hat are read as state; as events
    // they would only crowd the one event that each frame takes from the
    // queue, delaying the window's close.
    for (Uint8 type : {SDL_MOUSEMOTION, SDL_JOYAXISMOTION, SDL_JOYBALLMOTION, SDL_JOYHATMOTION})
        SDL_EventState(type, SDL_IGNORE);
    return screen;
}

// Four pixels of a row as one number, to compare them at once.
static inline uint64_t four_pixels(const uint16_t* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

bool Display_ChangedSpan(const uint16_t* row, const uint16_t* old, int* first, int* last) {
    static_assert(kW % 4 == 0, "rows are compared four pixels at a time");
    int i = 0;
    while (i < kW && four_pixels(row + i) == four_pixels(old + i)) i += 4;
    if (i == kW) return false;
    while (row[i] == old[i]) ++i;
    *first = i;
    i = kW - 4;
    while (four_pixels(row + i) == four_pixels(old + i)) i -= 4;
    i += 3;
    while (row[i] == old[i]) --i;
    *last = i;
    return true;
}

void Display_Present() {
    if (!desktop || !output) {
        SDL_Flip(screenBufferH);
        return;
    }
    check_toggle_keys();
    // The pixels that differ from the frame shown last: in each row, the
    // span from the first to the last changed one.  Only those spans are
    // scaled (at 4 times, a whole frame is five megabytes of output), and
    // only the rectangle around them is sent to the window.
    int first = -1, last = -1, left = kW, right = -1;
    int16_t from[kH], to[kH];
    const size_t row_bytes = kW * sizeof(uint16_t);
    for (int j = 0; j < kH; ++j) {
        const uint16_t* row = (const uint16_t*)((const uint8_t*)screenBufferH->pixels + (size_t)j * screenBufferH->pitch);
        uint16_t* old = shown + (size_t)j * kW;
        from[j] = 0;
        to[j] = -1;
        if (shownValid && std::memcmp(row, old, row_bytes) == 0) continue;
        int a = 0, b = kW - 1;
        if (shownValid) Display_ChangedSpan(row, old, &a, &b);
        from[j] = (int16_t)a;
        to[j] = (int16_t)b;
        std::memcpy(old + a, row + a, (size_t)(b - a + 1) * sizeof(uint16_t));
        if (first < 0) first = j;
        last = j;
        left = a < left ? a : left;
        right = b > right ? b : right;
    }
    shownValid = true;
    if (first < 0) return;
    if (SDL_MUSTLOCK(output) && SDL_LockSurface(output) != 0) {
        shownValid = false;
        return;
    }
    for (int j = first; j <= last; ++j)
        if (from[j] <= to[j]) Display_ScaleSpan(screenBufferH, output, picture.x, picture.y, scale, palette, j, from[j], to[j]);
    if (SDL_MUSTLOCK(output)) SDL_UnlockSurface(output);
    SDL_UpdateRect(output, picture.x + left * scale, picture.y + first * scale, (right - left + 1) * scale,
                   (last - first + 1) * scale);
}

void Display_Resize(int w, int h) {
    if (!desktop || !output || displayChoice.fullscreen) return;
    if (w == output->w && h == output->h) return;
    // Never smaller than the picture at 1 ×.
    w = w < kW ? kW : w;
    h = h < kH ? kH : h;
    SDL_Surface* out = SDL_SetVideoMode(w, h, output_depth(), SDL_SWSURFACE | SDL_RESIZABLE);
    if (!out) return;
    output = out;
    scale = Display_FitScale(out->w, out->h);
    picture = Display_Letterbox(out->w, out->h, scale);
    Display_BuildPalette(output, &palette);
    clear_output();
    shownValid = false;
}

void Display_Redraw() {
    shownValid = false;
}

void Display_Close() {
    if (desktop && screenBufferH && screenBufferH != output) SDL_FreeSurface(screenBufferH);
    output = nullptr;
}

bool Display_IsDesktop() {
    return desktop;
}

void Display_ToggleFullscreen() {
    if (!desktop) return;
    DisplayChoice next = displayChoice;
    next.fullscreen = !next.fullscreen;
    if (set_mode(next)) {
        displayChoice = next;
    } else {
        set_mode(displayChoice);
    }
    SDL_ShowCursor(0);
}

SDL_Surface* Display_FormatPicture(SDL_Surface* picture) {
    if (!desktop) return SDL_DisplayFormat(picture);
    return SDL_ConvertSurface(picture, screenBufferH->format, SDL_SWSURFACE);
}
