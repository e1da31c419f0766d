#include "sim_trace.h"

#include <cstring>
#include <initializer_list>

#include "core/bob.h"
#include "core/random.h"
#include "core/state.h"
#include "gfx/vector_ship.h"
#include "particles/pool.h"
#include "playfield/foreground.h"
#include "playfield/terrain.h"
#include "ship/flight.h"
#include "ship/input.h"

namespace {

struct Hash {
    uint64_t h = 0xcbf29ce484222325ull;
    void add(uint64_t v) {
        h ^= v;
        h *= 0x100000001b3ull;
        h ^= h >> 29;
    }
    void add_float(float f) {
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        add(bits);
    }
};

void add_record(Hash* hash, const Particle* p) {
    hash->add((uint32_t)p->kind);
    hash->add((uint32_t)p->x);
    hash->add((uint32_t)p->y);
    hash->add((uint32_t)p->xv);
    hash->add((uint32_t)p->yv);
    hash->add((uint32_t)(p->colour - p->colourStart));
    hash->add((uint32_t)(p->colourEnd - p->colourStart));
    hash->add((uint32_t)p->counter);
    hash->add((uint32_t)p->life);
}

// Bit k of the result is set when pixel k of the four is not 0.  The four
// pixels are taken as the 16-bit lanes of one word: adding 0x7FFF to a lane's
// low fifteen bits carries into its top bit exactly when they are not all
// 0, and the multiply gathers the four top bits into bits 45 to 48 (the
// partial products land on distinct bits, so nothing carries into them).
inline uint64_t nonzero4(const uint16_t* p) {
    const uint64_t w = (uint64_t)p[0] | (uint64_t)p[1] << 16 | (uint64_t)p[2] << 32 | (uint64_t)p[3] << 48;
    const uint64_t low = 0x7FFF7FFF7FFF7FFFull;
    const uint64_t top = (((w & low) + low) | w) & ~low;
    return ((top >> 15) * 0x0000200040008001ull) >> 45 & 0xF;
}

// Which map pixels are rock, 64 to a word.  The trace adds this for every
// frame, so it is the bulk of a traced run's time: four pixels at a time.
void add_layout(Hash* hash, const uint16_t* map) {
    for (int i = 0; i < kMapPixels; i += 64) {
        uint64_t bits = 0;
        const int n = kMapPixels - i < 64 ? kMapPixels - i : 64;
        int b = 0;
        for (; b + 4 <= n; b += 4) bits |= nonzero4(map + i + b) << b;
        for (; b < n; ++b) bits |= (uint64_t)(map[i + b] != 0) << b;
        hash->add(bits);
    }
}

}  // namespace

uint64_t ReplayStateChecksum() {
    Hash hash;
    const GlobalStateRecord& g = GlobalState;
    for (int32_t v : {ship.x, ship.y, ship.posX, ship.posY, ship.velX, ship.velY, ship.heading}) hash.add((uint32_t)v);
    hash.add((uint32_t)CopyShip.x0);
    hash.add((uint32_t)CopyShip.y0);
    for (const Vertex2D& v : CopyVList) {
        hash.add_float(v.x);
        hash.add_float(v.y);
    }
    for (int32_t v : {(int32_t)g.score, g.linesClimbed, g.level, g.lives, g.timeLeft, g.specialMode,
                      g.specialCharges, g.maxSpeed})
        hash.add((uint32_t)v);
    for (int32_t v : {FramesLeft, (int32_t)CurrentLine, CurrentLevel, levelBonusGiven}) hash.add((uint32_t)v);
    hash.add((uint32_t)nGrain);
    for (const Particle* p = particleUseLink; p; p = p->next) add_record(&hash, p);
    hash.add((uint32_t)nFrag);
    for (const Frag* f = fragUseLink; f; f = f->next) add_record(&hash, f);
    hash.add((uint32_t)mti);
    for (uint32_t w : mt) hash.add(w);
    add_layout(&hash, pCurrentLevel);
    add_layout(&hash, pNextLevel);
    return hash.h;
}

void FrameTracer::Before() {
    playing_ = GameState == STATE_PLAYING && !paused;
    // Any frame outside a game (menus, game over) ends the numbering; the
    // next game starts again from 1.
    if (!playing_ && !paused && GameState != STATE_LIFE_LOST) played_ = 0;
}

void FrameTracer::After() {
    if (!playing_ || !out_) return;
    ++played_;
    std::fprintf(out_, "%ld %d %02x %016llx\n", played_, GameState, Console_data,
                 (unsigned long long)ReplayStateChecksum());
}
