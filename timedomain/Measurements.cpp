#include "timedomain/Measurements.h"

#include <algorithm>
#include <cmath>

#include "timedomain/SampleHistory.h"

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

Levels LevelsOf(const StretchSums& s) {
    return {s.sum / double(s.n), s.sumSq / double(s.n), s.min, s.max};
}

// Rising crossings through `level`, with hysteresis: the signal must have
// been below level - h since the last crossing. sample(i) reads sample i of n.
// The spans between successive crossings tell whether they come evenly.
struct Crossings {
    double first = -1, last = -1;
    int count = 0;
    double shortest = 0, longest = 0, sumSq = 0;  // of the spans

    // Whether the crossings come as a periodic signal's do: the spans'
    // deviation within a tenth of their mean (noise on the slopes moves
    // each crossing a little) and none further than 30 % from it. Noise
    // gives spans of every length; a tone close to half the rate loses
    // crossings where its sampled envelope dips below the hysteresis (spans
    // of two periods or more); a noise spike that defeats the hysteresis
    // adds a crossing, splitting a period in two.
    bool Even() const {
        if (count < 2) return false;
        const int spans = count - 1;
        const double mean = (last - first) / spans;
        const double variance = std::max(0.0, sumSq / spans - mean * mean);
        return std::sqrt(variance) <= 0.1 * mean && shortest >= 0.7 * mean && longest <= 1.3 * mean;
    }
};

template <class Sample>
Crossings FindCrossings(size_t n, const Sample& sample, double level, double h) {
    Crossings c;
    bool armed = false;
    double a = n > 0 ? sample(0) : 0.0;
    for (size_t i = 1; i < n; ++i) {
        const double b = sample(i);
        if (a < level - h) armed = true;
        if (armed && a < level && b >= level) {
            const double t = double(i - 1) + (level - a) / (b - a);
            if (c.count == 0) {
                c.first = t;
            } else {
                const double span = t - c.last;
                c.shortest = c.count == 1 ? span : std::min(c.shortest, span);
                c.longest = c.count == 1 ? span : std::max(c.longest, span);
                c.sumSq += span * span;
            }
            c.last = t;
            ++c.count;
            armed = false;
        }
        a = b;
    }
    return c;
}

// Everything measured from the levels of all samples, their crossings and
// (with two crossings or more) the levels of the whole periods between them,
// from the sample after the first crossing to the sample after the last.
template <class Sample, class LevelsOver>
Measurements MeasureWith(size_t n, const Sample& sample, const LevelsOver& levelsOver, double sampleRate,
                         const Calibration& cal, double positiveFullScale) {
    Measurements m;
    if (n == 0 || !(sampleRate > 0)) return m;
    const Levels all = levelsOver(0, n);
    // Clipping: any sample at or beyond full scale.
    m.clipping = all.max >= positiveFullScale || all.min <= -1.0;
    const double pp = all.max - all.min;

    Crossings x;
    if (pp > 1e-9) x = FindCrossings(n, sample, all.mean, 0.1 * pp);

    Levels lv = all;
    m.irregular = x.count >= 2 && !x.Even();
    if (x.count >= 2 && !m.irregular) {
        m.periods = x.count - 1;
        const double periodSamples = (x.last - x.first) / m.periods;
        m.periodS = periodSamples / sampleRate;
        m.frequencyHz = sampleRate / periodSamples;
        const size_t begin = size_t(std::ceil(x.first));
        const size_t end = size_t(std::ceil(x.last));
        if (end > begin) lv = levelsOver(begin, end);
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

}  // namespace

Measurements Measure(std::span<const float> samples, double sampleRate, const Calibration& cal,
                     double positiveFullScale) {
    return MeasureWith(
        samples.size(), [&](size_t i) { return double(samples[i]); },
        [&](size_t begin, size_t end) { return LevelsOf(samples.subspan(begin, end - begin)); }, sampleRate, cal,
        positiveFullScale);
}

Measurements Measure(const SampleHistory& history, int channel, uint64_t first, size_t frames,
                     const Calibration& cal) {
    if (channel < 0 || channel >= history.Channels() || first < history.Oldest() || first + frames > history.Total())
        return {};
    return MeasureWith(
        frames, [&](size_t i) { return double(history.At(channel, first + i)); },
        [&](size_t begin, size_t end) { return LevelsOf(history.Sums(channel, first + begin, first + end)); },
        history.Rate(), cal, history.PositiveFullScale());
}

}  // namespace timedomain
