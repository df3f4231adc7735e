// Frequency weightings A, C and Z of sound level meters (the analytic pole
// frequencies, normalised to 0 dB at 1 kHz), the Fast and Slow exponential
// time weightings, and a peak hold.
#pragma once

#include <optional>
#include <string_view>

namespace frequency {

enum class FreqWeighting { Z, A, C };

std::string_view WeightingName(FreqWeighting w);  // "Z", "A", "C"
std::optional<FreqWeighting> WeightingFromName(std::string_view name);  // any case

// The weighting's gain at `hz` in dB (0 at 1 kHz; Z is 0 everywhere; -inf
// at 0 Hz for A and C).
double WeightingDb(FreqWeighting w, double hz);
// The same as a power factor, 10^(dB / 10) (0 at 0 Hz for A and C).
double WeightingPowerGain(FreqWeighting w, double hz);

// Time constants of the exponential time weightings, in seconds.
constexpr double kFastS = 0.125;
constexpr double kSlowS = 1.0;

// Exponential averaging of a power (a mean square) with time constant tau:
// dy/dt = (x - y) / tau. Fed with one value per step of `dtS` seconds,
// y += (x - y) (1 - exp(-dtS / tau)); a step up reaches 1 - 1/e of its
// height after tau, and a level falls by 10 log10(e) / tau dB per second
// (34.7 dB/s Fast, 4.3 dB/s Slow).
class ExpAverager {
public:
    explicit ExpAverager(double tauS = kFastS) : m_tau(tauS) {}
    void SetTimeConstant(double tauS) { m_tau = tauS; }
    double TimeConstant() const { return m_tau; }
    // Folds in `x` held for `dtS` seconds; the first value after Reset is
    // taken as it is.
    double Add(double x, double dtS);
    double Value() const { return m_y; }
    void Reset() { m_y = 0; m_started = false; }

private:
    double m_tau;
    double m_y = 0;
    bool m_started = false;
};

// The highest value seen, held for `holdS` seconds and then following the
// input down (a falling input replaces it once the hold has run out). A
// hold of 0 or less holds until Reset.
class PeakHold {
public:
    explicit PeakHold(double holdS = 0) : m_hold(holdS) {}
    void SetHoldTime(double holdS) { m_hold = holdS; }
    // `x` at time `tS` (seconds, increasing).
    double Add(double x, double tS);
    double Value() const { return m_value; }
    bool Empty() const { return !m_started; }
    void Reset() { m_started = false; m_value = 0; }

private:
    double m_hold;
    double m_value = 0;
    double m_since = 0;
    bool m_started = false;
};

}  // namespace frequency
