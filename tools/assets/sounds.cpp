#include "sounds.h"

#include <cmath>

#include "noise.h"

namespace assets {

namespace {

constexpr float R = static_cast<float>(kSfxRate);

// Peak levels: effects around -4 dBFS, interface beeps quieter at -6 dBFS so
// that menu navigation never drowns the music.
constexpr float kEffectPeak = 0.63f;
constexpr float kBeepPeak = 0.5f;

size_t samples_for(float seconds) { return static_cast<size_t>(seconds * R + 0.5f); }

// A short square-wave note with a quick attack and exponential decay, the
// building block of the interface beeps and the game-over phrase.
Signal chip_note(float hz, float seconds, float duty, float tau, float vibrato = 0.0f) {
    Signal s(samples_for(seconds));
    Osc sq(Osc::Wave::Square, duty);
    Biquad soften(Biquad::Kind::LowPass);
    for (size_t i = 0; i < s.size(); ++i) {
        float t = i / R;
        float f = hz * (1.0f + vibrato * std::sin(2.0f * kPi * 5.5f * t) * std::fmin(1.0f, t * 3.0f));
        float env = std::fmin(1.0f, t / 0.004f) * decay(t, tau);
        s[i] = soften.process(sq.next(f, R), 4500.0f, 0.7f, R) * env;
    }
    fade_edges(s, R, 0.0f, 0.006f);
    return s;
}

}  // namespace

Signal render_engine() {
    // Exactly one second, and every component has a whole number of cycles in
    // it (integer frequencies), so the file loops without a seam.
    Signal s(kSfxRate, 0.0f);
    Rng rng(9001);
    // A low saw-like drone at 55 Hz with a partner at 56 Hz that beats once
    // per second, plus the partials of both rolled off above the fifth.
    for (int n = 1; n <= 24; ++n) {
        float amp = 1.0f / n * (n > 5 ? 5.0f / n : 1.0f);
        float ph1 = rng.uniform(), ph2 = rng.uniform();
        for (size_t i = 0; i < s.size(); ++i) {
            float t = i / R;
            s[i] += amp * std::sin(2.0f * kPi * (55.0f * n * t + ph1));
            s[i] += 0.6f * amp * std::sin(2.0f * kPi * (56.0f * n * t + ph2));
        }
    }
    // Rumble: noise built from random-phase sines on whole-Hz frequencies,
    // so it too repeats every second.
    for (int f = 70; f <= 900; f += 3) {
        float amp = 0.9f / std::sqrt(static_cast<float>(f)) * rng.range(0.5f, 1.0f);
        float ph = rng.uniform();
        for (size_t i = 0; i < s.size(); ++i) s[i] += amp * std::sin(2.0f * kPi * (f * (i / R) + ph));
    }
    // Throb: an 8 Hz swell, like a turbine's blades.
    for (size_t i = 0; i < s.size(); ++i) s[i] *= 0.8f + 0.2f * std::sin(2.0f * kPi * 8.0f * (i / R));
    normalize_peak(s, 0.5f);
    return s;
}

Signal render_level_chime() {
    // Struck glass: each strike is a few inharmonic partials (the ratios of a
    // wine glass) that ring and fade, the higher ones faster. Two partials are
    // doubled a hair apart so the tone shimmers. Pitch A: A5 then A6.
    struct Partial { float ratio, gain, tau; };
    const Partial glass[] = {{1.0f, 1.0f, 0.9f}, {2.32f, 0.45f, 0.45f}, {4.25f, 0.25f, 0.25f}, {6.63f, 0.12f, 0.15f}};
    Signal s(samples_for(1.8f), 0.0f);
    const float strikes[][3] = {{880.0f, 0.0f, 1.0f}, {1760.0f, 0.14f, 0.55f}, {1318.5f, 0.28f, 0.35f}};
    for (const auto& k : strikes) {
        size_t start = samples_for(k[1]);
        for (const Partial& p : glass) {
            float f = k[0] * p.ratio;
            if (f > R * 0.45f) continue;
            for (size_t i = start; i < s.size(); ++i) {
                float t = (i - start) / R;
                float env = std::fmin(1.0f, t / 0.002f) * decay(t, p.tau);
                float tone = std::sin(2.0f * kPi * f * t) + 0.5f * std::sin(2.0f * kPi * (f + 1.7f) * t);
                s[i] += k[2] * p.gain * env * tone;
            }
        }
    }
    fade_edges(s, R, 0.0f, 0.05f);
    normalize_peak(s, kEffectPeak);
    return s;
}

Signal render_explosion_big() {
    // A deep blast: a falling sine thump under noise whose low-pass cutoff
    // sweeps down as the fireball dies, with a few crackles on top.
    Signal s(samples_for(1.5f));
    Rng rng(9101);
    Biquad lp(Biquad::Kind::LowPass), lp2(Biquad::Kind::LowPass);
    Biquad crackle_hp(Biquad::Kind::HighPass);
    float thump_phase = 0.0f;
    float brown = 0.0f;
    float crackle_env = 0.0f;
    for (size_t i = 0; i < s.size(); ++i) {
        float t = i / R;
        float white = rng.bipolar();
        brown = brown * 0.97f + white * 0.3f;  // darker noise for the body
        float cutoff = 180.0f + 3800.0f * decay(t, 0.18f);
        float body = lp2.process(lp.process(0.6f * white + brown, cutoff, 0.8f, R), cutoff * 1.2f, 0.7f, R);
        float thump_hz = 35.0f + 70.0f * decay(t, 0.12f);
        thump_phase += thump_hz / R;
        float thump = std::sin(2.0f * kPi * thump_phase) * decay(t, 0.25f);
        float env = std::fmin(1.0f, t / 0.003f) * (0.75f * decay(t, 0.35f) + 0.25f * decay(t, 0.8f));
        // Debris crackles: brief bursts of bright noise, fewer as time passes.
        if (rng.uniform() < 0.0015f * decay(t, 0.4f)) crackle_env = rng.range(0.3f, 0.7f);
        crackle_env *= 0.993f;
        float crackle = crackle_hp.process(white, 1500.0f, 0.7f, R) * crackle_env;
        s[i] = body * env * 1.6f + thump * 0.9f + crackle;
    }
    fade_edges(s, R, 0.0f, 0.2f);
    normalize_peak(s, kEffectPeak);
    return s;
}

Signal render_explosion_retro() {
    // The arcade-machine kind of blast: noise held for a number of samples
    // that grows as it decays, so it starts as a hiss and ends as a gravelly
    // rumble, with a falling square-wave growl mixed in.
    Signal s(samples_for(0.95f));
    Rng rng(9202);
    Osc growl(Osc::Wave::Square, 0.3f);
    float held = 0.0f;
    float hold_left = 0.0f;
    Biquad lp(Biquad::Kind::LowPass);
    for (size_t i = 0; i < s.size(); ++i) {
        float t = i / R;
        if (hold_left <= 0.0f) {
            held = rng.bipolar();
            hold_left = 1.0f + 60.0f * t * t;  // samples per noise step
        }
        hold_left -= 1.0f;
        float g = growl.next(140.0f * decay(t, 0.3f) + 30.0f, R);
        float env = std::fmin(1.0f, t / 0.002f) * decay(t, 0.22f);
        s[i] = lp.process(held + 0.35f * g, 6000.0f, 0.7f, R) * env;
    }
    fade_edges(s, R, 0.0f, 0.1f);
    normalize_peak(s, kEffectPeak);
    return s;
}

Signal render_game_over() {
    // A falling minor phrase: C5, G4, E-flat 4, then a long C4 that wobbles
    // and fades, over a soft triangle bass an octave below.
    Signal s;
    struct Step { int semis; float at, len, tau; };
    const Step notes[] = {{3, 0.0f, 0.3f, 0.25f},       // C5
                          {-2, 0.3f, 0.3f, 0.25f},      // G4
                          {-6, 0.6f, 0.3f, 0.25f},      // E-flat 4
                          {-9, 0.9f, 1.5f, 0.7f}};      // C4, held
    for (const Step& n : notes) {
        bool last = n.len > 1.0f;
        Signal note = chip_note(note_hz(n.semis), n.len, 0.25f, n.tau, last ? 0.012f : 0.0f);
        mix_into(s, note, samples_for(n.at), 0.6f);
        // The bass doubles each note an octave down with a triangle.
        Signal bass(samples_for(n.len));
        Osc tri(Osc::Wave::Triangle);
        for (size_t i = 0; i < bass.size(); ++i) {
            float t = i / R;
            bass[i] = tri.next(note_hz(n.semis - 12), R) * std::fmin(1.0f, t / 0.01f) * decay(t, n.tau * 1.2f);
        }
        fade_edges(bass, R, 0.0f, 0.01f);
        mix_into(s, bass, samples_for(n.at), 0.5f);
    }
    fade_edges(s, R, 0.0f, 0.3f);
    normalize_peak(s, kEffectPeak);
    return s;
}

Signal render_beep_plain() {
    Signal s = chip_note(880.0f, 0.08f, 0.5f, 0.05f);
    normalize_peak(s, kBeepPeak);
    return s;
}

Signal render_beep_move() {
    // A short soft tick: it is heard on every cursor step, so it must not tire.
    Signal s(samples_for(0.045f));
    Osc tri(Osc::Wave::Triangle);
    for (size_t i = 0; i < s.size(); ++i) {
        float t = i / R;
        s[i] = tri.next(1320.0f - 2000.0f * t, R) * std::fmin(1.0f, t / 0.002f) * decay(t, 0.015f);
    }
    fade_edges(s, R, 0.0f, 0.005f);
    normalize_peak(s, kBeepPeak);
    return s;
}

Signal render_beep_back() {
    // Two falling notes, B5 to E5: stepping back.
    Signal s;
    mix_into(s, chip_note(988.0f, 0.06f, 0.5f, 0.04f), 0, 1.0f);
    mix_into(s, chip_note(659.3f, 0.08f, 0.5f, 0.05f), samples_for(0.05f), 1.0f);
    normalize_peak(s, kBeepPeak);
    return s;
}

Signal render_beep_confirm() {
    // A bright rising arpeggio, C5 G5 C6: something is starting.
    Signal s;
    const float notes[] = {523.3f, 784.0f, 1046.5f};
    for (int i = 0; i < 3; ++i) {
        bool last = i == 2;
        mix_into(s, chip_note(notes[i], last ? 0.16f : 0.06f, 0.5f, last ? 0.07f : 0.05f), samples_for(0.05f * i), 1.0f);
    }
    normalize_peak(s, kBeepPeak);
    return s;
}

const std::vector<SoundEffect>& sound_effects() {
    static const std::vector<SoundEffect> list = {
        {"engines.wav", render_engine},       {"CrystalGlassA.wav", render_level_chime},
        {"expl1.wav", render_explosion_big},  {"gameover.wav", render_game_over},
        {"beep1.wav", render_beep_move},      {"beep3.wav", render_beep_confirm},
        {"beep0.wav", render_beep_plain},     {"beep2.wav", render_beep_back},
        {"expl2.wav", render_explosion_retro},
    };
    return list;
}

}  // namespace assets
