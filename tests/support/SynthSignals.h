// Synthesized PCM blocks for the analysis tests: any function of (channel,
// frame) in full-scale units, quantised to 16-bit signed or 8-bit unsigned
// samples with rounding and clamping as a converter would.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <vector>

namespace synth {

using Fn = std::function<double(int channel, uint64_t frame)>;

inline std::vector<uint8_t> Pcm(const Fn& f, uint64_t firstFrame, size_t frames, int channels, int bits) {
    std::vector<uint8_t> out;
    out.reserve(frames * size_t(channels) * size_t(bits / 8));
    for (size_t i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            const double v = f(c, firstFrame + i);
            if (bits == 16) {
                const long s = std::clamp(std::lround(v * 32768.0), -32768L, 32767L);
                const uint16_t u = uint16_t(int16_t(s));
                out.push_back(uint8_t(u & 0xff));
                out.push_back(uint8_t(u >> 8));
            } else {
                const long s = std::clamp(std::lround(v * 128.0), -128L, 127L);
                out.push_back(uint8_t(s + 128));
            }
        }
    }
    return out;
}

inline double Sine(double amplitude, double hz, double rate, uint64_t frame, double phase = 0.0) {
    return amplitude * std::sin(2.0 * std::numbers::pi * hz * double(frame) / rate + phase);
}

}  // namespace synth
