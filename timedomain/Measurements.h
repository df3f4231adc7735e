// Measurements of one channel over a stretch of samples in full-scale units:
// frequency and period from interpolated zero crossings, levels over whole
// periods, clipping. Pure functions; nothing is kept between calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace timedomain {

class SampleHistory;

// Turns full-scale units into volts: volts at full scale times the probe
// factor (a 10:1 probe is 10). Without volts at full scale, levels stay in
// full-scale units ("FS").
struct Calibration {
    std::optional<double> voltsAtFullScale;
    double probeFactor = 1.0;

    bool InVolts() const { return voltsAtFullScale.has_value(); }
    // Multiplier from full-scale units to the unit shown.
    double Scale() const { return voltsAtFullScale ? *voltsAtFullScale * probeFactor : 1.0; }
    const char* Unit() const { return voltsAtFullScale ? "V" : "FS"; }
};

// Every level in the unit of the calibration. A value that cannot be
// measured (no period found, no samples) is empty, never NaN.
struct Measurements {
    std::optional<double> frequencyHz;
    std::optional<double> periodS;
    std::optional<double> vpp, vrms, vrmsAc, mean, min, max, crest;
    bool clipping = false;
    // How many whole periods the levels were taken over (0: over all samples).
    int periods = 0;
    // Crossings were found but they do not come evenly (noise, or a tone so
    // close to half the rate that the hysteresis loses some of them): no
    // frequency is given from them, and the levels are over all samples.
    bool irregular = false;
};

// Measures `samples` taken at `sampleRate`. Frequency comes from the rising
// crossings of the signal through its mean, interpolated between samples
// and with a hysteresis of a tenth of the peak-to-peak value so noise on a
// slope does not count twice; the period is the span from the first to the
// last such crossing over the number of periods between them, given only
// when the spans between successive crossings are even (see `irregular`).
// Mean, RMS, minimum and maximum are taken over those whole periods when at
// least one was found, else over every sample. Crest is the largest magnitude over
// the RMS (AC+DC). Clipping: any sample at or beyond `positiveFullScale`
// or at or below -1.0.
Measurements Measure(std::span<const float> samples, double sampleRate, const Calibration& cal,
                     double positiveFullScale = 32767.0 / 32768.0);

// The same over `frames` frames of `channel` held in `history`, from frame
// `first` on (no values when they are not all held), without copying them:
// the levels come from the sums the history keeps, so only the search for
// crossings reads every sample. Gives what Measure gives over a copy.
Measurements Measure(const SampleHistory& history, int channel, uint64_t first, size_t frames,
                     const Calibration& cal);

}  // namespace timedomain
