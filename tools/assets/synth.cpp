/*
 * Generates and shapes float sample buffers. Oscillators and filters produce one sample per call
 * and carry their state to the next, so each sound needs its own instance and its samples must be
 * requested in order. The envelopes are pure functions of time that callers multiply in, while the
 * buffer helpers mix, fade and scale finished signals in place.
 */
#include "synth.h"

#include <algorithm>
#include <cmath>

namespace assets {

namespace {

// Polynomial correction around a discontinuity at phase 0 (t in cycles, dt
// the phase step); subtracting it from a naive wave removes most aliasing.
float poly_blep(float t, float dt) {
    // Runs from -1 at phase 0 up to 0 one step later; the branch below climbs from 0 to +1 just
    // before the wrap. Elsewhere the wave is untouched.
    if (t < dt) {
        t /= dt;
        return t + t - t * t - 1.0f;
    }
    if (t > 1.0f - dt) {
        t = (t - 1.0f) / dt;
        return t * t + t + t + 1.0f;
    }
    return 0.0f;
}

}  // namespace

float Osc::next(float hz, float rate) {
    const float dt = hz / rate;
    float out = 0.0f;
    switch (wave_) {
        case Wave::Sine:
            out = std::sin(2.0f * kPi * phase_);
            break;
        case Wave::Triangle:
            out = 1.0f - 4.0f * std::fabs(phase_ - 0.5f);
            break;
        case Wave::Saw:
            out = 2.0f * phase_ - 1.0f - poly_blep(phase_, dt);
            break;
        case Wave::Square: {
            out = phase_ < duty_ ? 1.0f : -1.0f;
            // The wave rises at phase 0, so the correction is added there; it falls at the duty
            // point, so there it is subtracted, with the phase measured from that edge.
            out += poly_blep(phase_, dt);
            float t2 = phase_ - duty_;
            if (t2 < 0.0f) t2 += 1.0f;
            out -= poly_blep(t2, dt);
            break;
        }
    }
    // Advancing an accumulated phase, rather than computing it from time, keeps the wave
    // continuous when hz changes between calls.
    phase_ += dt;
    phase_ -= std::floor(phase_);
    return out;
}

float decay(float t, float tau) { return t < 0.0f ? 0.0f : std::exp(-t / tau); }

float adsr(float t, float attack, float decay_time, float sustain, float release, float len) {
    if (t < 0.0f) return 0.0f;
    float level;
    if (t < attack) {
        level = t / attack;
    } else if (t < attack + decay_time) {
        level = 1.0f - (1.0f - sustain) * (t - attack) / decay_time;
    } else {
        level = sustain;
    }
    // Release scales whatever level the earlier stages give, so a note ending during its attack
    // does not jump. With sustain 0.5, halfway through the release gives 0.25.
    if (t > len) {
        float r = 1.0f - (t - len) / release;
        level *= r > 0.0f ? r : 0.0f;
    }
    return level;
}

float Biquad::process(float x, float cutoff_hz, float q, float rate) {
    // Holds the cutoff below half the sample rate, where the filter formulas stop being valid; at
    // 22050 Hz the limit is 9922.5 Hz.
    float f = std::min(cutoff_hz, rate * 0.45f);
    float w0 = 2.0f * kPi * f / rate;
    float cw = std::cos(w0), sw = std::sin(w0);
    float alpha = sw / (2.0f * q);
    float b0, b1, b2;
    switch (kind_) {
        case Kind::LowPass:
            b0 = (1.0f - cw) * 0.5f; b1 = 1.0f - cw; b2 = b0;
            break;
        case Kind::HighPass:
            b0 = (1.0f + cw) * 0.5f; b1 = -(1.0f + cw); b2 = b0;
            break;
        default:  // band pass, 0 dB peak gain
            b0 = alpha; b1 = 0.0f; b2 = -alpha;
            break;
    }
    float a0 = 1.0f + alpha, a1 = -2.0f * cw, a2 = 1.0f - alpha;
    float y = (b0 * x + b1 * x1_ + b2 * x2_ - a1 * y1_ - a2 * y2_) / a0;
    // The older value must be moved before the newer one is overwritten.
    x2_ = x1_; x1_ = x;
    y2_ = y1_; y1_ = y;
    return y;
}

void mix_into(Signal& dst, const Signal& src, size_t offset, float gain) {
    if (dst.size() < offset + src.size()) dst.resize(offset + src.size(), 0.0f);
    for (size_t i = 0; i < src.size(); ++i) dst[offset + i] += src[i] * gain;
}

float peak_of(const Signal& s) {
    float p = 0.0f;
    for (float v : s) p = std::max(p, std::fabs(v));
    return p;
}

void normalize_peak(Signal& s, float peak) {
    float p = peak_of(s);
    // A silent or empty signal has no peak to divide by and stays as it is.
    if (p <= 0.0f) return;
    float k = peak / p;
    for (float& v : s) v *= k;
}

void fade_edges(Signal& s, float rate, float fade_in_s, float fade_out_s) {
    // Clamped so that a fade longer than the sound stays inside the buffer. A zero-length fade
    // skips its loop, and with it the division by zero.
    size_t in = std::min(s.size(), static_cast<size_t>(fade_in_s * rate));
    size_t out = std::min(s.size(), static_cast<size_t>(fade_out_s * rate));
    for (size_t i = 0; i < in; ++i) s[i] *= static_cast<float>(i) / in;
    for (size_t i = 0; i < out; ++i) s[s.size() - 1 - i] *= static_cast<float>(i) / out;
}

float note_hz(int semitones_from_a4) {
    // Twelve semitones double the frequency: 3 gives about 523.3 Hz and -9 about 261.6 Hz.
    return 440.0f * std::pow(2.0f, semitones_from_a4 / 12.0f);
}

}  // namespace assets
