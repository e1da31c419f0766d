// Sound synthesis building blocks: oscillators, envelopes, filters and
// mixing helpers working on float sample buffers. Used both for the sound
// effects (at 22050 Hz) and for the music instruments (at module rates).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace assets {

using Signal = std::vector<float>;

constexpr float kPi = 3.14159265358979f;

// Band-limited oscillators driven by a running phase in cycles (0..1).
// PolyBLEP smooths the jumps of the square and saw so that they do not
// alias audibly at these low sample rates.
class Osc {
public:
    enum class Wave { Sine, Triangle, Square, Saw };
    explicit Osc(Wave w, float duty = 0.5f) : wave_(w), duty_(duty) {}
    void set_duty(float d) { duty_ = d; }
    // Next sample at frequency `hz` for sample rate `rate`.
    float next(float hz, float rate);

private:
    Wave wave_;
    float duty_;
    float phase_ = 0.0f;
};

// Exponential decay reaching 1/e after `tau` seconds.
float decay(float t, float tau);

// Attack-decay-sustain-release envelope; `len` is when the release starts.
float adsr(float t, float attack, float decay_time, float sustain, float release, float len);

// Resonant two-pole filter (RBJ biquad), retunable every sample.
class Biquad {
public:
    enum class Kind { LowPass, HighPass, BandPass };
    explicit Biquad(Kind k) : kind_(k) {}
    float process(float x, float cutoff_hz, float q, float rate);

private:
    Kind kind_;
    float x1_ = 0, x2_ = 0, y1_ = 0, y2_ = 0;
};

// Adds `src` times `gain` into `dst` starting at sample `offset`, growing
// `dst` when needed.
void mix_into(Signal& dst, const Signal& src, size_t offset, float gain);

// Scales so that the largest absolute sample equals `peak`.
void normalize_peak(Signal& s, float peak);

// Short linear fades at both ends, so a sound never starts or stops with a click.
void fade_edges(Signal& s, float rate, float fade_in_s, float fade_out_s);

float peak_of(const Signal& s);

// Frequency of a note given in semitones from A4 (440 Hz).
float note_hz(int semitones_from_a4);

}  // namespace assets
