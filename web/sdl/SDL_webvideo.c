/* SDL 1.2 video driver for the browser.
 *
 * The screen is an ordinary 16- or 8-bit software surface, exactly as under
 * the dummy driver, so the game reads and writes its pixels as it does
 * everywhere.  Updating it turns the pixels into opaque RGBA here, in
 * WebAssembly, and hands those to the page (Module.webPresent), which puts
 * them on its canvas.  Key events come from the page's queue
 * (Module.webTakeEvent), filled by its keyboard listeners. */
#include "SDL_config.h"

#include <emscripten.h>

#include "SDL_video.h"
#include "SDL_mouse.h"
#include "../SDL_sysvideo.h"

#undef _THIS
#define _THIS SDL_VideoDevice *this
#include "../SDL_pixels_c.h"
#include "../../events/SDL_events_c.h"

struct SDL_PrivateVideoData {
    void *buffer;
    Uint32 *rgba; /* the screen as the canvas takes it: R, G, B, A bytes */
};

static void make_rgba_tables(void);

static int WEB_Available(void)
{
    const char *envr = SDL_getenv("SDL_VIDEODRIVER");
    if (envr && SDL_strcmp(envr, "web") != 0) return 0;
    return EM_ASM_INT({ return typeof Module.webPresent === 'function' ? 1 : 0; });
}

static int WEB_VideoInit(_THIS, SDL_PixelFormat *vformat)
{
    make_rgba_tables();
    vformat->BitsPerPixel = 16;
    vformat->BytesPerPixel = 2;
    vformat->Rmask = 0xF800;
    vformat->Gmask = 0x07E0;
    vformat->Bmask = 0x001F;
    this->info.current_w = 320;
    this->info.current_h = 240;
    return 0;
}

static SDL_Rect **WEB_ListModes(_THIS, SDL_PixelFormat *format, Uint32 flags)
{
    return (SDL_Rect **)-1;
}

static SDL_Surface *WEB_SetVideoMode(_THIS, SDL_Surface *current, int width, int height, int bpp, Uint32 flags)
{
    if (bpp != 16) bpp = 16;
    SDL_free(this->hidden->buffer);
    SDL_free(this->hidden->rgba);
    this->hidden->buffer = SDL_calloc(1, width * height * 2);
    this->hidden->rgba = SDL_malloc(width * height * 4);
    if (!this->hidden->buffer || !this->hidden->rgba) {
        SDL_SetError("Couldn't allocate buffer for requested mode");
        return NULL;
    }
    if (!SDL_ReallocFormat(current, bpp, 0xF800, 0x07E0, 0x001F, 0)) {
        SDL_free(this->hidden->buffer);
        this->hidden->buffer = NULL;
        return NULL;
    }
    current->flags = flags & SDL_FULLSCREEN;
    current->w = width;
    current->h = height;
    current->pitch = width * 2;
    current->pixels = this->hidden->buffer;
    return current;
}

static int WEB_SetColors(_THIS, int firstcolor, int ncolors, SDL_Color *colors)
{
    return 1;
}

/* Each 5-6-5 level is widened to eight bits by repeating its top bits, as
   the desktop shows it, so white stays white.  Every output bit comes from
   one byte of the pixel (green's six bits straddle the two, but its widened
   byte splits cleanly too), so two small tables indexed by the high and the
   low byte, ORed, give the opaque RGBA word. */
static Uint32 rgba_high[256], rgba_low[256];

static void make_rgba_tables(void)
{
    int i;
    for (i = 0; i < 256; ++i) {
        const Uint32 r = i >> 3, gh = i & 7;  /* high byte: r r r r r g g g */
        const Uint32 gl = i >> 5, b = i & 31; /* low byte:  g g g b b b b b */
        rgba_high[i] = 0xFF000000u | (gh << 5 | gh >> 1) << 8 | (r << 3 | r >> 2);
        rgba_low[i] = (b << 3 | b >> 2) << 16 | gl << 10;
    }
}

/* The whole screen, whatever the rectangles, as RGBA for the canvas: done
   here rather than in the page's script, where it costs several times as
   much. */
static void WEB_UpdateRects(_THIS, int numrects, SDL_Rect *rects)
{
    SDL_Surface *s = this->screen;
    Uint32 *out = this->hidden->rgba;
    int x, y;
    if (!s || !s->pixels || !out) return;
    for (y = 0; y < s->h; ++y) {
        const Uint16 *row = (const Uint16 *)((const Uint8 *)s->pixels + y * s->pitch);
        for (x = 0; x < s->w; ++x) *out++ = rgba_high[row[x] >> 8] | rgba_low[row[x] & 0xFF];
    }
    EM_ASM({ Module.webPresent($0, $1, $2); }, this->hidden->rgba, s->w, s->h);
}

static void WEB_VideoQuit(_THIS)
{
    if (this->screen && this->screen->pixels == this->hidden->buffer) this->screen->pixels = NULL;
    SDL_free(this->hidden->buffer);
    this->hidden->buffer = NULL;
    SDL_free(this->hidden->rgba);
    this->hidden->rgba = NULL;
}

static int WEB_AllocHWSurface(_THIS, SDL_Surface *surface) { return -1; }
static void WEB_FreeHWSurface(_THIS, SDL_Surface *surface) {}
static int WEB_LockHWSurface(_THIS, SDL_Surface *surface) { return 0; }
static void WEB_UnlockHWSurface(_THIS, SDL_Surface *surface) {}

static void WEB_InitOSKeymap(_THIS) {}

/* Each queued event is one number: the SDL key symbol, plus 0x10000 when
   pressed; -1 when the queue is empty. */
static void WEB_PumpEvents(_THIS)
{
    for (;;) {
        int e = EM_ASM_INT({ return Module.webTakeEvent ? Module.webTakeEvent() : -1; });
        if (e < 0) break;
        SDL_keysym keysym;
        SDL_memset(&keysym, 0, sizeof keysym);
        keysym.sym = (SDLKey)(e & 0xFFFF);
        keysym.unicode = keysym.sym < 128 ? keysym.sym : 0;
        SDL_PrivateKeyboard((e & 0x10000) ? SDL_PRESSED : SDL_RELEASED, &keysym);
    }
}

static void WEB_DeleteDevice(SDL_VideoDevice *device)
{
    SDL_free(device->hidden);
    SDL_free(device);
}

static SDL_VideoDevice *WEB_CreateDevice(int devindex)
{
    SDL_VideoDevice *device = (SDL_VideoDevice *)SDL_calloc(1, sizeof *device);
    if (device) device->hidden = (struct SDL_PrivateVideoData *)SDL_calloc(1, sizeof *device->hidden);
    if (!device || !device->hidden) {
        SDL_OutOfMemory();
        SDL_free(device);
        return NULL;
    }
    device->VideoInit = WEB_VideoInit;
    device->ListModes = WEB_ListModes;
    device->SetVideoMode = WEB_SetVideoMode;
    device->SetColors = WEB_SetColors;
    device->UpdateRects = WEB_UpdateRects;
    device->VideoQuit = WEB_VideoQuit;
    device->AllocHWSurface = WEB_AllocHWSurface;
    device->LockHWSurface = WEB_LockHWSurface;
    device->UnlockHWSurface = WEB_UnlockHWSurface;
    device->FreeHWSurface = WEB_FreeHWSurface;
    device->InitOSKeymap = WEB_InitOSKeymap;
    device->PumpEvents = WEB_PumpEvents;
    device->free = WEB_DeleteDevice;
    return device;
}

VideoBootStrap WEB_bootstrap = {"web", "Browser canvas", WEB_Available, WEB_CreateDevice};
