// What two channels show set against each other: how alike they are (the
// correlation of their samples), how far one tone lags the other (the
// phase difference at their common frequency) and the sample-wise
// arithmetic of math traces. Pure arithmetic over sample spans.
#pragma once

#include <optional>
#include <span>
#include <vector>

namespace timedomain {

// The correlation of `a` and `b` over their common length, their means
// taken away: 1 for the same signal, -1 for one the other's inverse, 0 for
// two sines 90 degrees apart. None when either is constant (or empty).
std::optional<double> Correlation(std::span<const float> a, std::span<const float> b);

// The phase of `b`'s component at `hz` less `a`'s, in degrees in
// (-180, 180]: positive when `b` leads. Taken with a Hann window over the
// common length, so it needs no whole number of periods (a few periods are
// enough). None when either has nothing at `hz`, or `hz` is not below half
// the rate.
std::optional<double> PhaseDifferenceDeg(std::span<const float> a, std::span<const float> b, double rate, double hz);

// Math traces: each sample of A and B combined.
enum class MathOp { Sum, Difference, NegateA, NegateB, Product };
// "A+B", "A\u2212B", "\u2212A", "\u2212B", "A\u00d7B".
const char* MathOpName(MathOp op);
// One sample of A and B combined.
inline double MathOf(MathOp op, double a, double b) {
    switch (op) {
    case MathOp::Sum: return a + b;
    case MathOp::Difference: return a - b;
    case MathOp::NegateA: return -a;
    case MathOp::NegateB: return -b;
    case MathOp::Product: return a * b;
    }
    return 0;
}
// `out` (resized to the common length, which allocates only when it grows)
// gets op(a[i], b[i]) for each i.
void ApplyMath(MathOp op, std::span<const float> a, std::span<const float> b, std::vector<float>& out);

}  // namespace timedomain
