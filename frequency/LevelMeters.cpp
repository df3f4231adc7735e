#include "frequency/LevelMeters.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "platform/BesselI0.h"

namespace frequency {

TruePeakInterpolator::TruePeakInterpolator() {
    constexpr double kBeta = 6.0;
    constexpr double half = kTaps / 2.0;  // the window spans +-6 samples
    for (int p = 0; p < kPhases; ++p) {
        double sum = 0;
        for (int j = 0; j < kTaps; ++j) {
            // Tap j weighs the sample j back from the newest; the value wanted
            // lies kTaps / 2 samples back plus p / 4.
            const double t = (j - half) + double(p) / kPhases;
            const double sinc = t == 0 ? 1.0 : std::sin(std::numbers::pi * t) / (std::numbers::pi * t);
            const double r = t / half;
            const double w = std::abs(r) >= 1 ? 0.0 : BesselI0(kBeta * std::sqrt(1 - r * r)) / BesselI0(kBeta);
            m_taps[size_t(p)][size_t(j)] = sinc * w;
            sum += sinc * w;
        }
        for (double& tap : m_taps[size_t(p)]) tap /= sum;
    }
    for (int p = 0; p < kPhases; ++p)
        for (int j = 0; j < kTaps; ++j) m_tapsByAge[size_t(j)][size_t(p)] = m_taps[size_t(p)][size_t(j)];
}

void TruePeakInterpolator::Reset() {
    m_hist.fill(0);
    m_pos = 0;
}

double TruePeakInterpolator::Push(double x) {
    // m_hist[m_pos] and m_hist[m_pos + kTaps] hold the same sample; the
    // newest is at m_pos + kTaps - 1 after the step, so the window of kTaps
    // back from it is contiguous.
    m_hist[size_t(m_pos)] = x;
    m_hist[size_t(m_pos + kTaps)] = x;
    if (++m_pos == kTaps) m_pos = 0;
    const double* newestFirst = &m_hist[size_t(m_pos + kTaps - 1)];  // j back: newestFirst[-j]
    // The four phases side by side, each summed in the order of its taps
    // (newest sample first), so the compiler can work on them together.
    double y[kPhases] = {};
#pragma GCC unroll 12
    for (int j = 0; j < kTaps; ++j) {
        const double x = newestFirst[-j];
        const auto& taps = m_tapsByAge[size_t(j)];
        for (int p = 0; p < kPhases; ++p) y[p] += taps[size_t(p)] * x;
    }
    double peak = 0;
#pragma GCC unroll 4
    for (int p = 0; p < kPhases; ++p) peak = std::max(peak, std::abs(y[p]));
    return peak;
}

void ChannelMeter::Configure(const MeterSettings& s, double rate) {
    m_settings = s;
    m_rate = rate;
    m_k = s.rmsTimeConstantS > 0 ? 1.0 - std::exp(-1.0 / (rate * s.rmsTimeConstantS)) : 1.0;
    m_hold.SetHoldTime(s.peakHoldS);
    Reset();
}

void ChannelMeter::Process(std::span<const float> samples, double tS) {
    double blockPeak = 0, blockTrue = 0;
    double ms = m_ms;
    bool started = m_msStarted;
    for (float v : samples) {
        const double x = v, a = std::abs(x);
        blockPeak = std::max(blockPeak, a);
        blockTrue = std::max(blockTrue, m_tp.Push(x));
        if (!started) {
            ms = x * x;
            started = true;
        } else {
            ms += (x * x - ms) * m_k;
        }
    }
    m_ms = ms;
    m_msStarted = started;
    blockTrue = std::max(blockTrue, blockPeak);
    if (blockPeak >= m_settings.clipLevel) m_clipped = true;
    m_samplePeak = std::max(m_samplePeak, blockPeak);
    m_truePeak = std::max(m_truePeak, blockTrue);
    m_interval.samplePeak = std::max(m_interval.samplePeak, blockPeak);
    m_interval.truePeak = std::max(m_interval.truePeak, blockTrue);
    if (!samples.empty()) m_hold.Add(blockPeak, tS);
}

ChannelMeter::Interval ChannelMeter::TakeInterval() {
    const Interval out = m_interval;
    m_interval = {};
    return out;
}

double ChannelMeter::Rms() const { return std::sqrt(m_ms); }

void ChannelMeter::Reset() {
    m_ms = 0;
    m_msStarted = false;
    m_samplePeak = m_truePeak = 0;
    m_interval = {};
    m_hold.Reset();
    m_clipped = false;
    m_tp.Reset();
}

double AmplitudeDb(double v) {
    return v > 0 ? 20.0 * std::log10(v) : -std::numeric_limits<double>::infinity();
}

}  // namespace frequency
