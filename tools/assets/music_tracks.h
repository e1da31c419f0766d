// The game's music: three four-channel modules composed in code.
//
// Channel layout in every track: 0 drums, 1 bass, 2 lead, 3 arpeggio/pad.
// Each pattern sets the channels' pan positions itself (drums and bass near
// the centre, lead right of it, arpeggio left).
#pragma once

#include <string>
#include <vector>

#include "mod_writer.h"

namespace assets {

struct MusicTrack {
    std::string file;  // relative to the music directory
    Module (*compose)();
};
const std::vector<MusicTrack>& music_tracks();

Module compose_climb();  // upbeat A minor, the main climbing theme
Module compose_drift();  // slow and airy D minor, bell and pad
Module compose_rush();   // fast E minor, driving octave bass

// --- the small notation the tracks are written in (exposed for tests) ---

// Tracker note name such as "C-2", "F#3" to a note index (C-1 = 0 .. B-3 = 35).
int parse_note(const std::string& name);

// Chord name such as "Am", "F", "Bbmaj7", "Gm7", "A7", "Esus4": root
// semitone (C = 0) and four chord tones in semitones above the root.
struct Chord {
    int root;
    int tones[4];
};
Chord parse_chord(const std::string& name);

}  // namespace assets
