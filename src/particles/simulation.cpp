#include "particles/simulation.h"

#include "core/fixed.h"
#include "core/random.h"
#include "core/state.h"
#include "particles/motion.h"
#include "particles/pool.h"
#include "playfield/foreground.h"
#include "playfield/water.h"

namespace {

constexpr int16_t kRippleHeight = -100;
// A frag knocked out by erosion.
constexpr int kFragKind = 1;
constexpr int kFragColour = 7;
constexpr int kFragLife = 8;

// The terrain test at the particle's whole-pixel position (px, py), which the
// walls keep inside 0..159 × 0..119 so the look-up stays inside the maps.
// colour_limit is the colour below which the particle can still erode.
// Returns true when the particle was removed.
bool hit_terrain(Particle* p, int px, int py, int colour_limit) {
    uint16_t* t = HostGetBackgroundPixel(px, py);
    if (*t == 0) return false;
    const int r = Prange2(1, 3);  // two chances in three to erode
    if (r != 1 && p->colour < colour_limit) {
        *t = 0;
        // A full frag pool refuses the frag; the pixel is cleared all the same.
        Start_Frag(kFragKind, kFragColour, kFragLife, p->x, p->y, p->xv, p->yv);
        if (GlobalState.skillLevel == 1) {  // Hard: the particle is spent
            Remove_Particle(p);
            return true;
        }
        return false;  // Easy: it flies on and may dig further
    }
    p->xv = Reflect_Velocity(p->xv);
    p->yv = Reflect_Velocity(p->yv);
    return false;
}

// One step along the particle's colour ramp every `life` frames; past the
// ramp's last colour the particle dies.  Returns true when removed.
bool age_fading(Particle* p) {
    p->counter += 1;
    if (p->counter >= p->life) {
        p->counter = 0;
        p->colour += 1;
        if (p->colour > p->colourEnd) {
            Remove_Particle(p);
            return true;
        }
    }
    return false;
}

// One spawner frame in six sheds a fading child with half the parent's
// velocity at its current colour.  The child goes to the head of the in-use
// list, so this pass does not visit it.
void shed_child(const Particle* p) {
    if (Prange2(0, 5) != 1 || nGrain >= kMaxParticles) return;
    Particle* q = Take_Particle();
    if (!q) return;
    q->kind = PK_FADE;
    q->x = p->x;
    q->y = p->y;
    q->xv = p->xv >> 1;  // arithmetic shifts: rounding toward minus infinity
    q->yv = p->yv >> 1;
    q->colour = p->colour;
    q->colourStart = p->colourStart;
    q->colourEnd = p->colourEnd;
    q->life = p->life / 3;
    q->counter = 0;
}

// Returns true when the particle was removed.
bool interact(Particle* p, int px, int py) {
    switch (GameState) {
        case STATE_PLAYING:
            return hit_terrain(p, px, py, p->colourEnd);
        case STATE_MAIN_MENU:
        case STATE_START_MENU:
        case STATE_OPTIONS_MENU:
            if (p->kind == PK_FADE && py > 0) MakeWave(px, py, kRippleHeight);
            return false;
        case STATE_GAME_OVER:
        case STATE_LIFE_LOST:
            if (p->kind != PK_FADE) return false;
            if (py > 0) MakeWave(px, py, kRippleHeight);
            // After a crash a particle stops digging one colour step earlier.
            return hit_terrain(p, px, py, p->colourEnd - 1);
        default:
            return false;
    }
}

// Returns true when the particle was removed.
bool age(Particle* p) {
    switch (p->kind) {
        case PK_FLICKER:
            // The colour is drawn also in the frame that removes the particle.
            p->colour = Prange2(p->colourStart, p->colourEnd);
            p->counter += 1;
            if (p->counter >= p->life) {
                Remove_Particle(p);
                return true;
            }
            return false;
        case PK_FADE:
            return age_fading(p);
        case PK_SPAWNER:
            if (age_fading(p)) return true;
            shed_child(p);
            return false;
        default:
            return false;
    }
}

}  // namespace

void Process_Particles() {
    int i = 0;
    Particle* next = nullptr;
    for (Particle* p = particleUseLink; p; p = next) {
        next = p->next;
        Move_Particle(p);
        const int px = p->x >> 16;
        const int py = p->y >> 16;
        if (interact(p, px, py)) continue;
        if (age(p)) continue;
        hostparticles[i][0] = px;
        hostparticles[i][1] = py;
        hostparticles_colour[i] = RGBColour_range[p->colour];
        ++i;
    }
    nHostParticles = i;
}
