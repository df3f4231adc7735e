#include "timedomain/Measurements.h"

#include <algorithm>
#include <cmath>

namespace timedomain {

namespace {

struct Levels {
    double mean = 0, ms = 0, min = 0, max = 0;
};

// Sums of a stretch of samples, added to one sample at a time.
struct Sums {
    double sum = 0, sumSq = 0;
    float min = 0, max = 0;
    size_t n = 0;

    void Add(float v) {
        if (n == 0) min = max = v;
        sum += v;
        sumSq += double(v) * v;
        min = std::min(min, v);
        max = std::max(max, v);
        ++n;
    }
    Levels ToLevels() const { return {sum / double(n), sumSq / double(n), min, max}; }
};

}  // namespace

// Two passes over the samples: the levels of all of them and the clipping
// flag, then the crossings through their mean, with the levels of the whole
// periods summed on the way (from the sample after the first crossing up to
// the sample after the latest one).
Measurements Measure(std::span<const float> samples, double sampleRate, const Calibration& cal,
                     double positiveFullScale) {
    Measurements m;
    if (samples.empty() || !(sampleRate > 0)) return m;

    Sums sums;
    for (float v : samples) {
        sums.Add(v);
        m.clipping |= (double(v) >= positiveFullScale) | (v <= -1.0f);
    }
    const Levels all = sums.ToLevels();
    const double pp = all.max - all.min;

    // Rising crossings through the mean, with hysteresis: the signal must
    // have been below mean - h since the last crossing.
    double firstCross = -1, lastCross = -1;
    int crossings = 0;
    Sums running, periods;  // from the first crossing on; up to the latest one
    if (pp > 1e-9) {
        const double level = all.mean, h = 0.1 * pp;
        bool armed = false;
        for (size_t i = 1; i < samples.size(); ++i) {
            const double a = samples[i - 1], b = samples[i];
            if (a < level - h) armed = true;
            if (armed && a < level && b >= level) {
                const double t = double(i - 1) + (level - a) / (b - a);
                if (crossings == 0) firstCross = t;
                lastCross = t;
                ++crossings;
                armed = false;
                periods = running;
            }
            if (crossings > 0) running.Add(samples[i]);
        }
    }

    Levels lv = all;
    if (crossings >= 2) {
        m.periods = crossings - 1;
        const double periodSamples = (lastCross - firstCross) / m.periods;
        m.periodS = periodSamples / sampleRate;
        m.frequencyHz = sampleRate / periodSamples;
        if (periods.n > 0) lv = periods.ToLevels();
    }

    const double s = cal.Scale();
    m.mean = lv.mean * s;
    m.min = lv.min * s;
    m.max = lv.max * s;
    m.vpp = (lv.max - lv.min) * s;
    const double rms = std::sqrt(lv.ms);
    m.vrms = rms * s;
    m.vrmsAc = std::sqrt(std::max(0.0, lv.ms - lv.mean * lv.mean)) * s;
    if (rms > 0) m.crest = std::max(std::fabs(lv.max), std::fabs(lv.min)) / rms;
    return m;
}

}  // namespace timedomain
