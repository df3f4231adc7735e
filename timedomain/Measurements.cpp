#include "timedomain/Measurements.h"

#include <algorithm>
#include <cmath>

namespace timedomain {

namespace {

struct Levels {
    double mean = 0, ms = 0, min = 0, max = 0;
};

Levels LevelsOf(std::span<const float> x) {
    Levels l;
    l.min = l.max = x[0];
    double sum = 0, sumSq = 0;
    for (float v : x) {
        sum += v;
        sumSq += double(v) * v;
        l.min = std::min<double>(l.min, v);
        l.max = std::max<double>(l.max, v);
    }
    l.mean = sum / double(x.size());
    l.ms = sumSq / double(x.size());
    return l;
}

}  // namespace

Measurements Measure(std::span<const float> samples, double sampleRate, const Calibration& cal,
                     double positiveFullScale) {
    Measurements m;
    if (samples.empty() || !(sampleRate > 0)) return m;

    for (float v : samples) {
        if (v >= positiveFullScale || v <= -1.0f) {
            m.clipping = true;
            break;
        }
    }

    const Levels all = LevelsOf(samples);
    const double pp = all.max - all.min;

    // Rising crossings through the mean, with hysteresis: the signal must
    // have been below mean - h since the last crossing.
    double firstCross = -1, lastCross = -1;
    int crossings = 0;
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
            }
        }
    }

    Levels lv = all;
    if (crossings >= 2) {
        m.periods = crossings - 1;
        const double periodSamples = (lastCross - firstCross) / m.periods;
        m.periodS = periodSamples / sampleRate;
        m.frequencyHz = sampleRate / periodSamples;
        // The whole periods from the sample after the first crossing on.
        const size_t begin = size_t(std::ceil(firstCross));
        const size_t end = size_t(std::ceil(lastCross));
        if (end > begin) lv = LevelsOf(samples.subspan(begin, end - begin));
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
