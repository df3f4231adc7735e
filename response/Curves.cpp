/*
 * Turns a sweep measurement into curves sampled at a given list of frequencies: magnitude, wrapped
 * and unwrapped phase, group delay, each harmonic relative to the fundamental, and their power sum
 * as THD. Without smoothing, each value is read from the SweepResult's own methods. With
 * smoothing, the fundamental's dense spectrum bins over the band are collected, their phase is
 * unwrapped, power and phase are smoothed, and the results are interpolated. Each output starts as
 * NaN, so an unmeasurable point stays blank. LogFrequencies and TableFrequencies build frequency
 * lists that can be passed to MakeCurves.
 */
#include "response/Curves.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace resp {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A smoothed curve over dense bins, read at any frequency by linear
// interpolation between the bins around it.
struct Dense {
    std::vector<double> hz, value;
    // Outside the bins the end value is held, with no extrapolation. Inside, upper_bound gives the
    // first bin above f, so i lies between 1 and size - 1. Example: hz {100, 200}, values {1, 3},
    // f 150 gives t 0.5 and the value 2.
    double At(double f) const {
        if (hz.empty()) return kNaN;
        if (f <= hz.front()) return value.front();
        if (f >= hz.back()) return value.back();
        const size_t i = size_t(std::upper_bound(hz.begin(), hz.end(), f) - hz.begin());
        const double t = (f - hz[i - 1]) / (hz[i] - hz[i - 1]);
        return value[i - 1] * (1 - t) + value[i] * t;
    }
};

double Wrap(double deg) {
    // std::remainder returns a value in [-180, 180], and -180 is moved to 180, so the result lies
    // in (-180, 180]. Example: 540 has quotient 1.5, which rounds to the even number 2; that gives
    // -180, which becomes 180.
    double w = std::remainder(deg, 360.0);
    if (w <= -180) w += 360;
    return w;
}

}  // namespace

std::vector<double> LogFrequencies(double from, double to, int perOctave) {
    std::vector<double> f;
    if (!(from > 0) || !(to >= from) || perOctave < 1) return f;
    // The grid is anchored at 1000 Hz with perOctave points per doubling. The 1e-9 tolerance keeps
    // a start frequency that lies exactly on the grid. Example: from 250, to 1000, perOctave 1
    // starts at i = -2 and gives 250, 500 and 1000; 2000 ends the loop. A from of zero or less, a
    // to below from, or a perOctave below 1 gives an empty list.
    for (int i = int(std::ceil(perOctave * std::log2(from / 1000) - 1e-9));; ++i) {
        const double v = 1000 * std::pow(2.0, double(i) / perOctave);
        // The 1e-12 slack lets `to` itself in when the power comes out a little too large after
        // rounding.
        if (v > to * (1 + 1e-12)) break;
        f.push_back(v);
    }
    return f;
}

std::vector<double> TableFrequencies(const SweepResult& r) {
    std::vector<double> f;
    f.reserve(r.table.size());
    for (const ResponseRow& row : r.table) f.push_back(row.frequencyHz);
    return f;
}

// Converts amplitude dB to percent: 0 dB gives 100 and -6.02 dB about 50. Minus infinity gives 0,
// while plus infinity and NaN give NaN.
double DbToPercent(double db) { return std::isfinite(db) ? 100 * std::pow(10.0, db / 20) : (db < 0 ? 0 : kNaN); }

Curves MakeCurves(const SweepResult& r, const Smoothing& s, std::span<const double> hz) {
    Curves c;
    c.smoothing = s;
    c.hz.assign(hz.begin(), hz.end());
    const size_t n = hz.size();
    c.magnitudeDb.assign(n, kNaN);
    c.phaseDeg.assign(n, kNaN);
    c.unwrappedPhaseDeg.assign(n, kNaN);
    c.groupDelayMs.assign(n, kNaN);
    c.thdDb.assign(n, kNaN);
    for (auto& h : c.harmonicDb) h.assign(n, kNaN);
    // With fewer than three bins, or a rate that is not positive, the curves keep their n NaN
    // points.
    if (r.linear.size() < 3 || !(r.rate > 0)) return c;

    // The fundamental's dense bins over the band.
    const double perBin = r.rate / double(r.linearPad);
    // k0 is at least 1, so the DC bin is skipped, and k1 is at most size - 2. Example: rate 48000
    // with linearPad 65536 gives bins 0.732 Hz apart.
    const size_t k0 = std::max<size_t>(1, size_t(std::floor(r.bandLow / perBin))),
                 k1 = std::min(r.linear.size() - 2, size_t(std::ceil(r.bandHigh / perBin)));
    Dense power, phase;
    for (size_t k = k0; k <= k1; ++k) {
        power.hz.push_back(double(k) * perBin);
        power.value.push_back(std::norm(r.linear[k]));
        double p = std::arg(r.linear[k]);
        // Adds the multiple of 2 pi that brings this bin's phase nearest the previous one, so
        // adjacent bins never differ by more than pi.
        if (!phase.value.empty()) p += 2 * kPi * std::round((phase.value.back() - p) / (2 * kPi));
        phase.value.push_back(p);
    }
    phase.hz = power.hz;
    const bool smooth = s.kind != Smoothing::Kind::None;
    Dense delay;
    if (smooth) {
        power.value = SmoothPower(power.hz, power.value, s);
        phase.value = SmoothMean(phase.hz, phase.value, s);
        delay.hz = phase.hz;
        // Each point starts at the sweep's bulk delay in milliseconds. Interior points then
        // subtract the phase slope, taken as a central difference over two bins, with dw the
        // angular step of two bins in radians per sample. The two end points have no neighbour on
        // both sides, so they copy the next value inward.
        delay.value.assign(phase.value.size(), r.delaySamples / r.rate * 1000);
        const double dw = 2 * kPi * 2 / double(r.linearPad);
        for (size_t i = 1; i + 1 < phase.value.size(); ++i)
            delay.value[i] = (r.delaySamples - (phase.value[i + 1] - phase.value[i - 1]) / dw) / r.rate * 1000;
        if (delay.value.size() > 2) {
            delay.value.front() = delay.value[1];
            delay.value.back() = delay.value[delay.value.size() - 2];
        }
    }
    std::vector<double> fundamental(n, kNaN);  // power at each frequency
    for (size_t i = 0; i < n; ++i) {
        const double f = hz[i];
        if (smooth) {
            fundamental[i] = power.At(f);
            // The smoothed value is power, so 10 log10 is used; the unsmoothed branch takes 20
            // log10 of the amplitude, which gives the same dB scale.
            c.magnitudeDb[i] = 10 * std::log10(fundamental[i]);
            c.unwrappedPhaseDeg[i] = phase.At(f) * 180 / kPi;
            c.phaseDeg[i] = Wrap(c.unwrappedPhaseDeg[i]);
            c.groupDelayMs[i] = delay.At(f);
        } else {
            const std::complex<double> v = r.Response(f);
            fundamental[i] = std::norm(v);
            c.magnitudeDb[i] = 20 * std::log10(std::abs(v));
            c.phaseDeg[i] = std::arg(v) * 180 / kPi;
            const double dense = phase.At(f) * 180 / kPi;
            // The wrapped phase is shifted by the multiple of 360 that brings it nearest the dense
            // unwrapped phase. Example: wrapped -170 with dense 185 gives round(355 / 360) = 1, so
            // the result is 190.
            c.unwrappedPhaseDeg[i] = c.phaseDeg[i] + 360 * std::round((dense - c.phaseDeg[i]) / 360);
            c.groupDelayMs[i] = r.GroupDelayMs(f);
        }
    }

    // Harmonics.
    for (int m = 2; m <= r.harmonics && m <= kMaxHarmonic; ++m) {
        std::vector<double>& out = c.harmonicDb[size_t(m - 2)];
        if (!smooth) {
            for (size_t i = 0; i < n; ++i) out[i] = r.HarmonicDb(m, hz[i]);
            continue;
        }
        // Harmonic m's power over its own bins, placed at the excitation
        // frequency (bin frequency / m), so the window's width is the one at f.
        const std::vector<double>& mag = r.harmonicMag[size_t(m - 2)];
        const double hBin = r.rate / double(r.harmonicPad);
        Dense hp;
        for (size_t k = 1; k < mag.size(); ++k) {
            const double f = double(k) * hBin;
            // Keeps bins between m times bandLow and bandHigh, with one bin of slack at each end,
            // and skips magnitudes that are zero or NaN. Example: bandLow 20 and m 3 start at
            // about 60 Hz.
            if (f < m * r.bandLow - hBin || f > r.bandHigh + hBin || !(mag[k] > 0)) continue;
            hp.hz.push_back(f / m);
            hp.value.push_back(mag[k] * mag[k]);
        }
        // With fewer than two points this harmonic stays NaN under smoothing.
        if (hp.hz.size() < 2) continue;
        hp.value = SmoothPower(hp.hz, hp.value, s);
        for (size_t i = 0; i < n; ++i) {
            const double f = hz[i];
            // Blank where the harmonic is not measured, as unsmoothed.
            if (m * f > r.bandHigh || f < r.bandLow || std::isnan(r.HarmonicDb(m, f))) continue;
            const double ratio = hp.At(f) / fundamental[i];
            // The harmonic's power is divided by the fundamental's power at the same frequency. A
            // ratio that is zero, negative or NaN leaves NaN.
            out[i] = ratio > 0 ? 10 * std::log10(ratio) : kNaN;
        }
    }
    // THD adds the harmonics' power ratios back from dB. Example: -40 dB and -46 dB give 1e-4 +
    // 2.5e-5 = 1.25e-4, which is about -39.03 dB. A point with no finite harmonic stays NaN.
    for (size_t i = 0; i < n; ++i) {
        double sum = 0;
        bool any = false;
        for (const auto& h : c.harmonicDb)
            if (std::isfinite(h[i])) {
                sum += std::pow(10.0, h[i] / 10);
                any = true;
            }
        c.thdDb[i] = any && sum > 0 ? 10 * std::log10(sum) : kNaN;
    }
    return c;
}

}  // namespace resp
