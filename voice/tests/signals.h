/*
 * Generates repeatable 16-bit test audio and measures its strength. Each generator returns a new
 * vector and keeps no state between calls, so the same arguments give the same samples, and Energy
 * and Rms can then compare signals.
 */
#pragma once
// Test signals at 8000 Hz: a synthetic voiced "speech" signal, tones, noise.
#include <cmath>
#include <cstdint>
#include <vector>

namespace voice_test {

// Syllables of a pulse train with a wandering pitch through two formant resonators, with pauses.
inline std::vector<int16_t> SpeechLike(size_t samples, uint32_t seed = 1, double level = 6000) {
    std::vector<int16_t> out(samples);
    double phase = 0, y1 = 0, y2 = 0, z1 = 0, z2 = 0;
    uint32_t noise = seed;
    const double pi = 3.14159265358979;
    // Two-pole filter whose last two outputs live in the caller's a1 and a2, so each formant needs
    // its own pair. A positive bandwidth keeps r below 1 and the filter stable.
    auto resonator = [&](double f, double bw, double x, double& a1, double& a2) {
        double r = std::exp(-pi * bw / 8000.0), c = 2 * r * std::cos(2 * pi * f / 8000.0);
        double y = x + c * a1 - r * r * a2;
        a2 = a1;
        a1 = y;
        return y * (1 - r);
    };
    for (size_t i = 0; i < samples; ++i) {
        double t = double(i) / 8000.0;
        // A 3600-sample cycle: 2400 samples under a half-sine envelope, then 1200 of exact
        // silence.
        double syllable = std::fmod(t + seed * 0.037, 0.45);
        double envelope = syllable < 0.3 ? std::sin(pi * syllable / 0.3) : 0.0;
        double pitch = 120 + 40 * std::sin(2 * pi * 0.7 * t + seed);
        phase += pitch / 8000.0;
        double pulse = 0;
        if (phase >= 1) {
            // Subtracting 1 instead of clearing keeps the fractional period, so the pitch does not
            // drift.
            phase -= 1;
            pulse = 1;
        }
        noise = noise * 1664525u + 1013904223u;
        double excitation = pulse * 40 + (double(noise >> 9) / double(1u << 23) - 0.5) * 0.6;
        double f1 = 500 + 250 * std::sin(2 * pi * 2.1 * t + seed);
        double f2 = 1500 + 600 * std::sin(2 * pi * 1.3 * t + 2 * seed);
        double v = resonator(f1, 90, excitation, y1, y2) + 0.6 * resonator(f2, 120, excitation, z1, z2);
        double s = v * envelope * level / 6;
        // Clamped first, because converting an out-of-range double to int16_t is undefined.
        out[i] = int16_t(std::fmax(-32768, std::fmin(32767, s)));
    }
    return out;
}

inline std::vector<int16_t> Tone(size_t samples, double hz, double amplitude) {
    std::vector<int16_t> out(samples);
    for (size_t i = 0; i < samples; ++i)
        out[i] = int16_t(amplitude * std::sin(2 * 3.14159265358979 * hz * double(i) / 8000.0));
    return out;
}

inline std::vector<int16_t> Noise(size_t samples, uint32_t seed, int amplitude) {
    std::vector<int16_t> out(samples);
    for (auto& v : out) {
        seed = seed * 1664525u + 1013904223u;
        // Amplitude 100 gives a remainder of 0 to 200, hence samples from -100 to 100.
        v = int16_t(int(seed >> 16) % (2 * amplitude + 1) - amplitude);
    }
    return out;
}

inline double Energy(const int16_t* x, size_t n) {
    double e = 0;
    for (size_t i = 0; i < n; ++i) e += double(x[i]) * x[i];
    return e;
}

inline double Rms(const std::vector<int16_t>& x, size_t from, size_t to) {
    // An empty or reversed range gives 0 and avoids dividing by zero.
    if (to <= from) return 0;
    return std::sqrt(Energy(x.data() + from, to - from) / double(to - from));
}

}  // namespace voice_test
