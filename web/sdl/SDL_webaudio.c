/* SDL 1.2 audio driver for the browser.
 *
 * There are no threads: the page's Web Audio node asks for samples
 * (web_audio_fill) and the application's callback is run right there, as
 * SDL's audio thread would run it, into a buffer the page then plays. */
#include "SDL_config.h"

#include <emscripten.h>

#include "SDL_audio.h"
#include "../SDL_audio_c.h"
#include "../SDL_sysaudio.h"

#undef _THIS
#define _THIS SDL_AudioDevice *this

struct SDL_PrivateAudioData {
    int unused;
};

static SDL_AudioDevice *opened = NULL;

static int WEBAUD_Available(void)
{
    const char *envr = SDL_getenv("SDL_AUDIODRIVER");
    if (envr && SDL_strcmp(envr, "web") != 0) return 0;
    return EM_ASM_INT({ return typeof Module.webAudioOpen === 'function' ? 1 : 0; });
}

static int WEBAUD_OpenAudio(_THIS, SDL_AudioSpec *wanted)
{
    wanted->format = AUDIO_S16LSB;
    wanted->channels = 2;
    SDL_CalculateAudioSpec(wanted);
    if (!EM_ASM_INT({ return Module.webAudioOpen($0); }, wanted->freq)) {
        SDL_SetError("Web Audio is not available");
        return -1;
    }
    opened = this;
    return 1; /* no audio thread: the page pulls */
}

static void WEBAUD_CloseAudio(_THIS)
{
    EM_ASM({ Module.webAudioClose(); });
    opened = NULL;
}

/* Fills `out` with `len` bytes of signed 16-bit stereo at the opened rate,
   one callback buffer at a time, as SDL_RunAudio does. */
EMSCRIPTEN_KEEPALIVE void web_audio_fill(Uint8 *out, int len)
{
    SDL_AudioDevice *audio = opened;
    const SDL_AudioSpec *format = audio ? &audio->spec : NULL;
    if (!audio || !audio->enabled || audio->paused || !format->callback) {
        SDL_memset(out, 0, len);
        return;
    }
    while (len > 0) {
        int n = audio->convert.needed ? audio->convert.len : format->size;
        Uint8 *stream = audio->convert.needed ? audio->convert.buf : out;
        if (n > len && !audio->convert.needed) n = len;
        SDL_memset(stream, format->silence, n);
        SDL_mutexP(audio->mixer_lock);
        format->callback(format->userdata, stream, n);
        SDL_mutexV(audio->mixer_lock);
        if (audio->convert.needed) {
            SDL_ConvertAudio(&audio->convert);
            n = audio->convert.len_cvt < len ? audio->convert.len_cvt : len;
            SDL_memcpy(out, audio->convert.buf, n);
        }
        out += n;
        len -= n;
    }
}

static void WEBAUD_DeleteDevice(SDL_AudioDevice *device)
{
    SDL_free(device->hidden);
    SDL_free(device);
}

static SDL_AudioDevice *WEBAUD_CreateDevice(int devindex)
{
    SDL_AudioDevice *this = (SDL_AudioDevice *)SDL_calloc(1, sizeof *this);
    if (this) this->hidden = (struct SDL_PrivateAudioData *)SDL_calloc(1, sizeof *this->hidden);
    if (!this || !this->hidden) {
        SDL_OutOfMemory();
        SDL_free(this);
        return NULL;
    }
    this->OpenAudio = WEBAUD_OpenAudio;
    this->CloseAudio = WEBAUD_CloseAudio;
    this->free = WEBAUD_DeleteDevice;
    return this;
}

AudioBootStrap WEBAUD_bootstrap = {"web", "Web Audio", WEBAUD_Available, WEBAUD_CreateDevice};
