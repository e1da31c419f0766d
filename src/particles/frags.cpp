/*
 * Walks the linked list of live frags, moving, ageing, removing and painting them in one shared
 * pass. With a null target the pass makes the same random draws and skips only the fill, so drawn
 * and undrawn runs stay in step. Draw_Frags just reads the list.
 */
#include "particles/frags.h"

#include <SDL.h>

#include "core/screen.h"
#include "core/random.h"
#include "particles/motion.h"
#include "particles/pool.h"

namespace {

const int kStillFragSize = 3;  // the middle of the 2..4 that a moving frag draws

Uint32 frag_colour(SDL_Surface* target) { return target ? SDL_MapRGB(target->format, 255, 153, 51) : 0; }

void fill(SDL_Surface* target, const Frag* f, int w, int h, Uint32 colour) {
    SDL_Rect rect = {(Sint16)(f->x >> 16), (Sint16)(f->y >> 16), (Uint16)w, (Uint16)h};
    SDL_FillRect(target, &rect, colour);  // clipped to the surface
}

void frag_pass(SDL_Surface* target) {
    const Uint32 colour = frag_colour(target);
    Frag* next = nullptr;
    for (Frag* f = fragUseLink; f; f = next) {
        // Saved first, because Remove_Frag may relink the record.
        next = f->next;
        Move_Particle(f);
        f->counter += 1;
        // Counting from 0, a frag with life 3 is painted twice and removed on the third pass,
        // before its size draws.
        if (f->counter >= f->life) {
            Remove_Frag(f);
            continue;
        }
        // A new size every frame: width first, then height.
        const int w = Prange2(2, 4);
        const int h = Prange2(2, 4);
        if (target) fill(target, f, w, h, colour);
    }
}

}  // namespace

void Process_Frags() { frag_pass(BackBufferH); }

void Move_Frags() { frag_pass(nullptr); }

void Draw_Frags() {
    SDL_Surface* target = BackBufferH;
    if (!target) return;
    const Uint32 colour = frag_colour(target);
    for (const Frag* f = fragUseLink; f; f = f->next) fill(target, f, kStillFragSize, kStillFragSize, colour);
}
