/*
 * Compares two channels sample by sample: a correlation from mean-removed sums, a phase difference
 * from one Hann-windowed Fourier bin of each channel, and math traces that combine samples. All of
 * it works over the common length of the two spans and keeps no state.
 */
#include "timedomain/ChannelPair.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace timedomain {

// Takes the means in a first pass and sums the centred products in a second, so large offsets do
// not cancel inside the sums.
std::optional<double> Correlation(std::span<const float> a, std::span<const float> b) {
    const size_t n = std::min(a.size(), b.size());
    if (n == 0) return std::nullopt;
    double ma = 0, mb = 0;
    for (size_t i = 0; i < n; ++i) {
        ma += a[i];
        mb += b[i];
    }
    ma /= double(n);
    mb /= double(n);
    double sab = 0, saa = 0, sbb = 0;
    for (size_t i = 0; i < n; ++i) {
        const double x = a[i] - ma, y = b[i] - mb;
        sab += x * y;
        saa += x * x;
        sbb += y * y;
    }
    // Written as !(x > 0) so NaN, like zero variance, gives nothing.
    if (!(saa > 0) || !(sbb > 0)) return std::nullopt;
    // Rounding can push the ratio a hair past ±1; the clamp keeps it in range.
    return std::clamp(sab / std::sqrt(saa * sbb), -1.0, 1.0);
}

std::optional<double> PhaseDifferenceDeg(std::span<const float> a, std::span<const float> b, double rate, double hz) {
    const size_t n = std::min(a.size(), b.size());
    // n - 1 divides in the window, so at least two samples are needed; hz at or above half the
    // rate is refused.
    if (n < 2 || !(rate > 0) || !(hz > 0) || hz >= rate / 2) return std::nullopt;
    std::complex<double> sa, sb;
    // Radians per sample: 1000 Hz at 48000 frames per second gives 2π/48.
    const double w = 2 * std::numbers::pi * hz / rate;
    for (size_t i = 0; i < n; ++i) {
        const double hann = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * double(i) / double(n - 1));
        // Hann weight times e^(-iwi): summing it against a sample gives the windowed Fourier bin
        // at hz.
        const std::complex<double> e = std::polar(hann, -w * double(i));
        sa += double(a[i]) * e;
        sb += double(b[i]) * e;
    }
    if (!(std::abs(sa) > 0) || !(std::abs(sb) > 0)) return std::nullopt;
    // sb·conj(sa) has the argument arg(sb) - arg(sa), already folded into [-π, π].
    double deg = std::arg(sb * std::conj(sa)) * 180 / std::numbers::pi;
    // -180 is moved to 180, so the result lies in (-180, 180].
    if (deg <= -180) deg += 360;
    return deg;
}

const char* MathOpName(MathOp op) {
    switch (op) {
    case MathOp::Sum: return "A+B";
    case MathOp::Difference: return "A\u2212B";
    case MathOp::NegateA: return "\u2212A";
    case MathOp::NegateB: return "\u2212B";
    case MathOp::Product: return "A\u00d7B";
    }
    // Reached only for a value outside the enumerators.
    return "";
}

// Samples past the shorter span are not written, since out is sized to the common length.
void ApplyMath(MathOp op, std::span<const float> a, std::span<const float> b, std::vector<float>& out) {
    const size_t n = std::min(a.size(), b.size());
    out.resize(n);
    for (size_t i = 0; i < n; ++i) {
        switch (op) {
        case MathOp::Sum: out[i] = a[i] + b[i]; break;
        case MathOp::Difference: out[i] = a[i] - b[i]; break;
        case MathOp::NegateA: out[i] = -a[i]; break;
        case MathOp::NegateB: out[i] = -b[i]; break;
        case MathOp::Product: out[i] = a[i] * b[i]; break;
        }
    }
}

}  // namespace timedomain
