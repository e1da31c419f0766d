#include "music_instruments.h"

#include <cmath>

#include "noise.h"
#include "synth.h"

namespace assets {

namespace {

// Sample rates at which the drums are played back: C-2 and C-3.
const float kRateC2 = kModPalClock / 428.0f;
const float kRateC3 = kModPalClock / 214.0f;

// Float samples to signed 8-bit, normalised to nearly full scale (the
// sample volume sets the mix level; full scale keeps 8-bit noise low),
// padded to an even length.
ModSample to_sample(const std::string& name, Signal s, int volume, size_t loop_start = 0, size_t loop_length = 0) {
    normalize_peak(s, 0.97f);
    if (s.size() % 2) s.push_back(0.0f);
    ModSample out;
    out.name = name;
    out.volume = volume;
    out.loop_start = loop_start;
    out.loop_length = loop_length;
    out.data.reserve(s.size());
    for (float v : s) out.data.push_back(static_cast<int8_t>(std::lround(v * 127.0f)));
    return out;
}

// One-shot samples begin with two silent bytes: trackers use the first word
// for the "no loop" idle state.
Signal one_shot(size_t n) { return Signal(n, 0.0f); }

// A band-limited sawtooth cycle point with harmonics weighted by `bright`
// (higher keeps more overtones), phase in cycles.
float soft_saw(float phase, int harmonics, float bright) {
    float v = 0.0f;
    for (int n = 1; n <= harmonics; ++n)
        v += std::sin(2.0f * kPi * n * phase) / n * std::exp(-(n - 1) / bright);
    return v;
}

}  // namespace

ModSample make_kick() {
    Signal s = one_shot(static_cast<size_t>(0.3f * kRateC2));
    float phase = 0.0f;
    for (size_t i = 2; i < s.size(); ++i) {
        float t = (i - 2) / kRateC2;
        float hz = 45.0f + 110.0f * decay(t, 0.03f);
        phase += hz / kRateC2;
        s[i] = std::sin(2.0f * kPi * phase) * decay(t, 0.11f) * std::fmin(1.0f, t / 0.001f);
    }
    fade_edges(s, kRateC2, 0.0f, 0.02f);
    return to_sample("kick", s, 64);
}

ModSample make_snare() {
    Signal s = one_shot(static_cast<size_t>(0.22f * kRateC3));
    Rng rng(7001);
    Biquad band(Biquad::Kind::BandPass), hp(Biquad::Kind::HighPass);
    float phase = 0.0f;
    for (size_t i = 2; i < s.size(); ++i) {
        float t = (i - 2) / kRateC3;
        phase += (180.0f + 60.0f * decay(t, 0.02f)) / kRateC3;
        float tone = std::sin(2.0f * kPi * phase) * decay(t, 0.045f);
        float n = rng.bipolar();
        float noise = (band.process(n, 3200.0f, 0.8f, kRateC3) * 1.5f + hp.process(n, 6000.0f, 0.7f, kRateC3) * 0.5f) *
                      decay(t, 0.075f);
        s[i] = 0.7f * tone + noise;
    }
    fade_edges(s, kRateC3, 0.0f, 0.02f);
    return to_sample("snare", s, 50);
}

namespace {

Signal hat_noise(float seconds, float tau, uint64_t seed) {
    Signal s = one_shot(static_cast<size_t>(seconds * kRateC3));
    Rng rng(seed);
    Biquad hp(Biquad::Kind::HighPass), hp2(Biquad::Kind::HighPass);
    for (size_t i = 2; i < s.size(); ++i) {
        float t = (i - 2) / kRateC3;
        s[i] = hp2.process(hp.process(rng.bipolar(), 6500.0f, 0.7f, kRateC3), 6500.0f, 0.7f, kRateC3) * decay(t, tau);
    }
    fade_edges(s, kRateC3, 0.0f, 0.01f);
    return s;
}

}  // namespace

ModSample make_hat() { return to_sample("hat", hat_noise(0.07f, 0.018f, 7002), 28); }

ModSample make_open_hat() { return to_sample("open hat", hat_noise(0.3f, 0.09f, 7003), 24); }

ModSample make_bass() {
    // Sixteen cycles: the first twelve start bright and darken (the pluck of
    // the note), the last four are identical and form the sustain loop.
    const int cycles = 16, loop_cycles = 4;
    Signal s(static_cast<size_t>(cycles * kBassCycle));
    for (int c = 0; c < cycles; ++c) {
        float bright = c < cycles - loop_cycles ? 9.0f - 6.0f * c / (cycles - loop_cycles) : 3.0f;
        for (int i = 0; i < kBassCycle; ++i) {
            float ph = static_cast<float>(i) / kBassCycle;
            s[static_cast<size_t>(c * kBassCycle + i)] = soft_saw(ph, 24, bright) + 0.6f * std::sin(2.0f * kPi * ph);
        }
    }
    size_t loop = static_cast<size_t>(loop_cycles * kBassCycle);
    return to_sample("bass", s, 56, s.size() - loop, loop);
}

ModSample make_lead() {
    // A pulse wave whose width swings from 15% to 50% and back over the
    // loop: the classic moving, chorus-like chip lead. Built from its
    // Fourier series with the upper harmonics rolled off, so high notes
    // stay sweet instead of buzzing.
    const int cycles = 64;
    Signal s(static_cast<size_t>(cycles * kLeadCycle));
    for (size_t i = 0; i < s.size(); ++i) {
        float lfo = 0.5f - 0.5f * std::cos(2.0f * kPi * i / s.size());
        float duty = 0.15f + 0.35f * lfo;
        float phase = static_cast<float>(i % kLeadCycle) / kLeadCycle;
        float v = 0.0f;
        for (int n = 1; n <= 15; ++n)
            v += std::sin(n * kPi * duty) / n * std::cos(2.0f * kPi * n * (phase - duty * 0.5f)) * std::exp(-(n - 1) / 7.0f);
        s[i] = v;
    }
    return to_sample("lead", s, 36, 0, s.size());
}

ModSample make_pluck() {
    // Karplus-Strong: a burst of noise circulates in a 32-sample delay line
    // through a gentle low-pass, ringing at the delay's pitch and mellowing
    // as it fades.
    Signal s = one_shot(static_cast<size_t>(0.9f * kRateC2));
    Rng rng(7004);
    Signal line(s.size() + kLeadCycle + 2, 0.0f);
    for (int i = 0; i < kLeadCycle + 2; ++i) line[static_cast<size_t>(i)] = rng.bipolar();
    for (size_t n = kLeadCycle + 2; n < line.size(); ++n) {
        // Three-tap smoothing centred on exactly one period back.
        line[n] = 0.996f * (0.25f * line[n - kLeadCycle - 1] + 0.5f * line[n - kLeadCycle] +
                            0.25f * line[n - kLeadCycle + 1]);
    }
    for (size_t i = 2; i < s.size(); ++i) s[i] = line[i + kLeadCycle];
    fade_edges(s, kRateC2, 0.0f, 0.05f);
    return to_sample("pluck", s, 44);
}

ModSample make_pad() {
    // Three soft saws at 127, 128 and 129 cycles per 4096-sample loop: all
    // whole numbers, so the loop is seamless, and the slight detune makes
    // them drift against each other like a string section.
    const size_t n = 128 * kLeadCycle;
    Signal s(n);
    for (size_t i = 0; i < n; ++i) {
        float t = static_cast<float>(i) / n;
        s[i] = soft_saw(std::fmod(t * 127.0f, 1.0f), 12, 2.5f) + soft_saw(std::fmod(t * 128.0f, 1.0f), 12, 2.5f) +
               soft_saw(std::fmod(t * 129.0f, 1.0f), 12, 2.5f);
    }
    return to_sample("pad", s, 34, 0, n);
}

ModSample make_bell() {
    // Two-operator FM with a 3.5:1 modulator: inharmonic, glassy partials
    // whose brightness dies away faster than the tone itself.
    Signal s = one_shot(static_cast<size_t>(1.3f * kRateC2));
    const float cycle_hz = kRateC2 / kLeadCycle;
    for (size_t i = 2; i < s.size(); ++i) {
        float t = (i - 2) / kRateC2;
        float mod = std::sin(2.0f * kPi * cycle_hz * 3.5f * t) * 2.2f * decay(t, 0.25f);
        s[i] = std::sin(2.0f * kPi * cycle_hz * t + mod) * decay(t, 0.5f) * std::fmin(1.0f, t / 0.002f);
    }
    fade_edges(s, kRateC2, 0.0f, 0.05f);
    return to_sample("bell", s, 40);
}

}  // namespace assets
