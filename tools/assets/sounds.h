// The nine sound effects of the game, synthesised at the mixer's rate.
#pragma once

#include <string>
#include <vector>

#include "synth.h"

namespace assets {

constexpr int kSfxRate = 22050;

struct SoundEffect {
    std::string file;  // relative to sounds/
    Signal (*render)();
};
const std::vector<SoundEffect>& sound_effects();

Signal render_engine();        // engines.wav: steady loopable hum
Signal render_level_chime();   // CrystalGlassA.wav: a level passed
Signal render_explosion_big(); // expl1.wav: the ship is destroyed
Signal render_explosion_retro();  // expl2.wav: a crunchier, shorter blast
Signal render_game_over();     // gameover.wav: a falling phrase
Signal render_beep_plain();    // beep0.wav
Signal render_beep_move();     // beep1.wav: menu cursor moves
Signal render_beep_back();     // beep2.wav
Signal render_beep_confirm();  // beep3.wav: a choice is confirmed, a game starts

}  // namespace assets
