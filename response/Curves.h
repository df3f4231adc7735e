// The curves shown and exported from a measurement, smoothed as chosen: the
// stored figures are never changed, the smoothing is applied to their dense
// spectra each time curves are made.
//
//   resp::Curves c = resp::MakeCurves(m.result, resp::Smoothing::Octave(6), resp::TableFrequencies(m.result));
//
// Smoothed magnitude: the power |H1|^2 over the linear response's bins;
// phase: the unwrapped phase (delay removed) over the same bins, averaged;
// group delay: the smoothed phase's slope plus the delay; harmonic m: its own
// power |Hm|^2 over its bins, smoothed with the same width around m f, over the
// fundamental's smoothed power at f; THD: the harmonics' powers summed.
// Without smoothing the curves are the measurement's own figures at each
// frequency (SweepResult::Response, GroupDelayMs, HarmonicDb, ThdDb).
#pragma once

#include <array>
#include <span>
#include <string>
#include <vector>

#include "response/Smoothing.h"
#include "response/SweepAnalysis.h"

namespace resp {

struct Curves {
    Smoothing smoothing;
    std::vector<double> hz;
    std::vector<double> magnitudeDb;
    std::vector<double> phaseDeg;           // wrapped to (-180, 180]
    std::vector<double> unwrappedPhaseDeg;  // continuous from the band's bottom
    std::vector<double> groupDelayMs;
    std::vector<double> thdDb;              // NaN where no harmonic exists
    std::array<std::vector<double>, kMaxHarmonic - 1> harmonicDb;  // H2..H9, NaN where absent
};

// The 1/24-octave frequencies of the measurement's table.
std::vector<double> TableFrequencies(const SweepResult& r);
// Frequencies `perOctave` to the octave over [from, to], on the grid through 1 kHz.
std::vector<double> LogFrequencies(double from, double to, int perOctave);

Curves MakeCurves(const SweepResult& r, const Smoothing& s, std::span<const double> hz);

// An amount in dB as a percentage (for distortion shown in %).
double DbToPercent(double db);

}  // namespace resp
