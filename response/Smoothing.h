// Fractional-octave smoothing of a curve sampled at increasing frequencies.
//
//   resp::Smoothing s = resp::Smoothing::Octave(3);          // 1/3 octave
//   std::vector<double> p = resp::SmoothPower(hz, power, s);  // |H|^2 in, |H|^2 out
//   std::vector<double> d = resp::SmoothDb(hz, db, s);        // dB in, dB out (power average)
//   std::vector<double> m = resp::SmoothMean(hz, phase, s);   // plain average (unwrapped phase, delay)
//
// How: on the axis x = ln f, each sample holds its value over a cell reaching
// half-way to its neighbours (the first and last cells as wide on the outer
// side as on the inner one), so the curve is a step function of x. The value
// at f is that step function's average over the window [f 2^(-b/2), f 2^(b/2)]
// (b the width in octaves), computed exactly from its running integral,
// partial cells included; a window reaching past the data is cut at the data's
// ends. Samples are weighted by the log-frequency they stand for, so a dense
// linear-bin spectrum and a sparse log table smooth alike; a flat curve stays
// flat to rounding; a log-periodic comb whose period divides the width gives
// a constant.
//
// Variable smoothing widens with frequency: 1/48 octave up to 100 Hz, 1/3
// octave from 10 kHz, and between them a width whose logarithm runs straight
// along log f (1/12 octave at 1 kHz).
#pragma once

#include <span>
#include <string>
#include <vector>

namespace resp {

struct Smoothing {
    enum class Kind { None, Octave, Variable };
    Kind kind = Kind::None;
    int fraction = 0;  // Octave: 1/fraction of an octave

    static Smoothing None() { return {}; }
    static Smoothing Octave(int fraction) { return {Kind::Octave, fraction}; }
    static Smoothing Variable() { return {Kind::Variable, 0}; }

    // The window's width in octaves at `hz` (0 for none).
    double WidthOctaves(double hz) const;
    // "none", "1/3 octave", "variable (1/48 octave below 100 Hz to 1/3 octave above 10 kHz)".
    std::string Name() const;
    // The short form used in settings and options: "none", "1/1" ... "1/48", "variable".
    std::string Key() const;
    // Parses Key()'s forms; false for anything else.
    static bool FromKey(const std::string& key, Smoothing* out);
    // The choices offered, in order: none, 1/1, 1/3, 1/6, 1/12, 1/24, 1/48, variable.
    static std::vector<Smoothing> Choices();

    friend bool operator==(const Smoothing&, const Smoothing&) = default;
};

// Power average: `power` (|H|^2, not negative) at `hz` (strictly increasing,
// above 0); the result has one value for each sample. Sizes must agree.
std::vector<double> SmoothPower(std::span<const double> hz, std::span<const double> power, const Smoothing& s);
// The same power average of a curve in dB (-inf is no power). In all three,
// NaN samples (values that do not exist) stay NaN and are left out of their
// neighbours' averages.
std::vector<double> SmoothDb(std::span<const double> hz, std::span<const double> db, const Smoothing& s);
// A plain average over the same windows (for an unwrapped phase or a group delay).
std::vector<double> SmoothMean(std::span<const double> hz, std::span<const double> values, const Smoothing& s);

}  // namespace resp
