#include "particles/frags.h"

#include <SDL.h>

#include "core/screen.h"
#include "core/random.h"
#include "particles/motion.h"
#include "particles/pool.h"

void Process_Frags() {
    SDL_Surface* target = BackBufferH;
    const Uint32 colour = target ? SDL_MapRGB(target->format, 255, 153, 51) : 0;
    Frag* next = nullptr;
    for (Frag* f = fragUseLink; f; f = next) {
        next = f->next;
        Move_Particle(f);
        f->counter += 1;
        if (f->counter >= f->life) {
            Remove_Frag(f);
            continue;
        }
        // A new size every frame: width first, then height.
        const int w = Prange2(2, 4);
        const int h = Prange2(2, 4);
        if (!target) continue;
        SDL_Rect rect = {(Sint16)(f->x >> 16), (Sint16)(f->y >> 16), (Uint16)w, (Uint16)h};
        SDL_FillRect(target, &rect, colour);  // clipped to the surface
    }
}
