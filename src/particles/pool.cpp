/*
 * Keeps particle and frag records in two fixed arrays, each threaded through a singly linked free
 * list and a doubly linked in-use list. A pool's reset must run before its first take: the free
 * heads start null, and until then every take returns null. Taking and removing only relink
 * records, so their cost doesn't grow with the pool's fill.
 */
#include "particles/pool.h"

Particle particles[kMaxParticles];
Particle* particleFreeLink = nullptr;
Particle* particleUseLink = nullptr;
int32_t nGrain = 0;

Frag frags[kMaxFrags];
Frag* fragFreeLink = nullptr;
Frag* fragUseLink = nullptr;
int32_t nFrag = 0;

int32_t hostparticles[kMaxParticles][2];
uint16_t hostparticles_colour[kMaxParticles];
int32_t nHostParticles = 0;

// Both pools work the same way; these helpers take the pool's list heads and
// counter.
static void reset_pool(Particle* pool, int capacity, Particle** free_head, Particle** use_head, int32_t* count) {
    for (int i = 0; i < capacity; ++i) {
        Particle& r = pool[i];
        // Index order, so after a reset records are handed out from 0 upward. prev stays stale
        // until take sets it.
        r.next = i + 1 < capacity ? &pool[i + 1] : nullptr;
        r.kind = 1;
        r.x = r.y = r.xv = r.yv = 0;
        r.colour = r.colourStart = r.colourEnd = 0;
        r.counter = r.life = 0;
    }
    *free_head = &pool[0];
    *use_head = nullptr;
    *count = 0;
}

static Particle* take(int capacity, Particle** free_head, Particle** use_head, int32_t* count) {
    if (*count >= capacity || *free_head == nullptr) return nullptr;
    Particle* r = *free_head;
    *free_head = r->next;
    r->next = *use_head;
    r->prev = nullptr;
    if (*use_head) (*use_head)->prev = r;
    *use_head = r;
    ++*count;
    return r;
}

static void remove(Particle* r, Particle** free_head, Particle** use_head, int32_t* count) {
    // A null prev marks the head, so then the list head moves instead of a neighbour's link.
    if (r->next) r->next->prev = r->prev;
    if (r->prev)
        r->prev->next = r->next;
    else
        *use_head = r->next;
    // Overwrites next, so a walk over the in-use list must save it before removing r.
    r->next = *free_head;
    *free_head = r;
    --*count;
}

int Init_Reset_Particles() {
    reset_pool(particles, kMaxParticles, &particleFreeLink, &particleUseLink, &nGrain);
    return 1;
}

int Init_Reset_Frags() {
    reset_pool(frags, kMaxFrags, &fragFreeLink, &fragUseLink, &nFrag);
    return 1;
}

// The record keeps its last use's values; the caller must set every field it relies on.
Particle* Take_Particle() {
    return take(kMaxParticles, &particleFreeLink, &particleUseLink, &nGrain);
}

void Remove_Particle(Particle* p) {
    remove(p, &particleFreeLink, &particleUseLink, &nGrain);
}

int Start_Frag(int kind, int colour, int life, int x, int y, int xv, int yv) {
    Frag* f = take(kMaxFrags, &fragFreeLink, &fragUseLink, &nFrag);
    if (!f) return 0;
    f->kind = kind;
    f->colour = colour;
    f->life = life;
    f->x = x;
    f->y = y;
    f->xv = xv;
    f->yv = yv;
    f->counter = 1;
    f->colourStart = 42;
    f->colourEnd = 47;
    return 1;
}

void Remove_Frag(Frag* f) {
    remove(f, &fragFreeLink, &fragUseLink, &nFrag);
}
