// The instrument samples of the music modules. Pitched instruments are built
// on a fixed number of samples per wave cycle (32, or 64 for the bass), so
// they are all in tune with each other whatever rate the player uses; drums
// are voiced for the note they are triggered with (C-2 or C-3).
#pragma once

#include "mod_writer.h"

namespace assets {

constexpr int kLeadCycle = 32;  // samples per cycle: C-2 sounds near middle C
constexpr int kBassCycle = 64;  // an octave below the lead for the same note

ModSample make_kick();       // play at C-2
ModSample make_snare();      // play at C-3
ModSample make_hat();        // play at C-3, closed
ModSample make_open_hat();   // play at C-3
ModSample make_bass();       // looped, 64-sample cycle
ModSample make_lead();       // looped pulse with moving width
ModSample make_pluck();      // one-shot plucked string
ModSample make_pad();        // looped detuned saw chorus
ModSample make_bell();       // one-shot FM bell

}  // namespace assets
