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

// What a particle lands in besides the walls: fixed for the whole pass, so
// the pass is built once for each and decides per particle only what the
// particle itself decides.
enum class Scene { kPlay, kMenu, kCrash, kNone };

// A particle that landed in rock (*t != 0): with two chances in three, and a
// colour below its ramp's last colour less `earlier`, it erodes the pixel and
// knocks out a frag; otherwise it bounces.  Kept apart from the pass: most
// particles fly in the open.  Returns true when the particle was removed.
__attribute__((noinline)) bool strike_rock(Particle* p, uint16_t* t, int earlier) {
    const int r = Prange2(1, 3);  // two chances in three to erode
    if (r != 1 && p->colour < p->colourEnd - earlier) {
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

// The terrain test at the particle's whole-pixel position (px, py), which the
// walls keep inside 0..159 × 0..119 so the look-up stays inside the maps.
// Returns true when the particle was removed.
inline bool hit_terrain(const WindowRows& map, Particle* p, int px, int py, int earlier) {
    uint16_t* t = map.at(px, py);
    return *t != 0 && strike_rock(p, t, earlier);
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
template <Scene S>
inline bool interact(const WindowRows& map, Particle* p, int px, int py) {
    switch (S) {
        case Scene::kPlay:
            return hit_terrain(map, p, px, py, 0);
        case Scene::kMenu:
            if (p->kind == PK_FADE && py > 0) MakeWave(px, py, kRippleHeight);
            return false;
        case Scene::kCrash:
            if (p->kind != PK_FADE) return false;
            if (py > 0) MakeWave(px, py, kRippleHeight);
            // After a crash a particle stops digging one colour step earlier.
            return hit_terrain(map, p, px, py, 1);
        case Scene::kNone:
            break;
    }
    return false;
}

// Returns true when the particle was removed.  Most particles fade (the
// thrust's), so that kind is asked first.
inline bool age(Particle* p) {
    if (p->kind == PK_FADE) return age_fading(p);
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
        case PK_SPAWNER:
            if (age_fading(p)) return true;
            shed_child(p);
            return false;
        default:
            return false;
    }
}

// The pass for one scene.  Unseen (a replay verified, never drawn), it lists
// nothing for drawing.
template <Scene S, bool Seen>
void pass() {
    const WindowRows& map = CurrentWindowRows();
    const MotionFrame motion;
    int i = 0;
    Particle* next = nullptr;
    for (Particle* p = particleUseLink; p; p = next) {
        next = p->next;
        Move_Particle(p, motion);
        // The walls left both coordinates at 0 or above.
        const int px = (int)((uint32_t)p->x >> 16);
        const int py = (int)((uint32_t)p->y >> 16);
        if (interact<S>(map, p, px, py)) continue;
        if (age(p)) continue;
        if (!Seen) continue;
        hostparticles[i][0] = px;
        hostparticles[i][1] = py;
        hostparticles_colour[i] = RGBColour_range[p->colour];
        ++i;
    }
    nHostParticles = i;
}

template <bool Seen>
void pass_in_state() {
    switch (GameState) {
        case STATE_PLAYING:
            return pass<Scene::kPlay, Seen>();
        case STATE_MAIN_MENU:
        case STATE_START_MENU:
        case STATE_OPTIONS_MENU:
            return pass<Scene::kMenu, Seen>();
        case STATE_GAME_OVER:
        case STATE_LIFE_LOST:
            return pass<Scene::kCrash, Seen>();
        default:
            return pass<Scene::kNone, Seen>();
    }
}

}  // namespace

bool particlesUnseen = false;

void Process_Particles() {
    particlesUnseen ? pass_in_state<false>() : pass_in_state<true>();
}
