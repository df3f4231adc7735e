/*
 * Computes the A and C sound-level weightings from their analytic pole formulas, each divided by
 * its own value at 1 kHz. It also implements the step-wise exponential averager and the peak hold
 * declared in the header. The weighting functions keep no state; ExpAverager and PeakHold keep
 * theirs between Add calls until Reset.
 */
#include "frequency/Weighting.h"

#include <cctype>
#include <cmath>
#include <limits>

namespace frequency {

namespace {

// Pole frequencies of the A and C weightings, in Hz.
constexpr double kF1 = 20.598997;
constexpr double kF2 = 107.65265;
constexpr double kF3 = 737.86223;
constexpr double kF4 = 12194.217;

// Unnormalised power gains.
double APower(double f) {
    const double f2 = f * f;
    const double num = kF4 * kF4 * f2 * f2;
    const double den = (f2 + kF1 * kF1) * std::sqrt((f2 + kF2 * kF2) * (f2 + kF3 * kF3)) * (f2 + kF4 * kF4);
    const double g = num / den;
    return g * g;
}

double CPower(double f) {
    const double f2 = f * f;
    const double g = kF4 * kF4 * f2 / ((f2 + kF1 * kF1) * (f2 + kF4 * kF4));
    return g * g;
}

// These are computed once at static initialisation; dividing by them puts both curves at exactly 0
// dB at 1 kHz.
const double kA1000 = APower(1000.0);
const double kC1000 = CPower(1000.0);

}  // namespace

std::string_view WeightingName(FreqWeighting w) {
    switch (w) {
    case FreqWeighting::A: return "A";
    case FreqWeighting::C: return "C";
    case FreqWeighting::Z: break;
    }
    return "Z";
}

std::optional<FreqWeighting> WeightingFromName(std::string_view name) {
    if (name.size() != 1) return std::nullopt;
    switch (std::toupper(static_cast<unsigned char>(name[0]))) {
    case 'A': return FreqWeighting::A;
    case 'C': return FreqWeighting::C;
    case 'Z': return FreqWeighting::Z;
    default: return std::nullopt;
    }
}

double WeightingPowerGain(FreqWeighting w, double hz) {
    switch (w) {
    // hz <= 0 returns a gain of 0 without evaluating the formula, which is why WeightingDb reports
    // -inf at 0 Hz.
    case FreqWeighting::A: return hz <= 0 ? 0.0 : APower(hz) / kA1000;
    case FreqWeighting::C: return hz <= 0 ? 0.0 : CPower(hz) / kC1000;
    case FreqWeighting::Z: break;
    }
    return 1.0;
}

double WeightingDb(FreqWeighting w, double hz) {
    const double g = WeightingPowerGain(w, hz);
    return g > 0 ? 10.0 * std::log10(g) : -std::numeric_limits<double>::infinity();
}

double ExpAverager::Add(double x, double dtS) {
    if (!m_started) {
        m_started = true;
        m_y = x;
        return m_y;
    }
    // A tau of 0 or less takes x as it is (k = 1). With Fast and 10 ms steps, k = 1 - exp(-0.08) =
    // 0.077.
    const double k = m_tau > 0 ? 1.0 - std::exp(-dtS / m_tau) : 1.0;
    m_y += (x - m_y) * k;
    return m_y;
}

double PeakHold::Add(double x, double tS) {
    // The value is replaced when the hold is first fed, when x reaches the held value, or once the
    // hold time has passed since it was last set, even by a lower x.
    if (!m_started || x >= m_value || (m_hold > 0 && tS - m_since >= m_hold)) {
        m_started = true;
        m_value = x;
        m_since = tS;
    }
    return m_value;
}

}  // namespace frequency
