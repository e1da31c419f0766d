/* SDL 1.2 video driver for the browser.
 *
 * The screen is an ordinary 16- or 8-bit software surface, exactly as under
 * the dummy driver, so the game reads and writes its pixels as it does
 * everywhere.  Updating it hands the pixels to the page (Module.webPresent),
 * which draws them on its canvas.  Key events come from the page's queue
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
};

static int WEB_Available(void)
{
    const char *envr = SDL_getenv("SDL_VIDEODRIVER");
    if (envr && SDL_strcmp(envr, "web") != 0) return 0;
    return EM_ASM_INT({ return typeof Module.webPresent === 'function' ? 1 : 0; });
}

static int WEB_VideoInit(_THIS, SDL_PixelFormat *vformat)
{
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
    this->hidden->buffer = SDL_calloc(1, width * height * 2);
    if (!this->hidden->buffer) {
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

static void WEB_UpdateRects(_THIS, int numrects, SDL_Rect *rects)
{
    SDL_Surface *s = this->screen;
    if (!s || !s->pixels) return;
    EM_ASM({ Module.webPresent($0, $1, $2, $3); }, s->pixels, s->w, s->h, s->pitch);
}

static void WEB_VideoQuit(_THIS)
{
    if (this->screen && this->screen->pixels == this->hidden->buffer) this->screen->pixels = NULL;
    SDL_free(this->hidden->buffer);
    this->hidden->buffer = NULL;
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
