// Level meters of one channel, fed with blocks of samples in full-scale
// units (1.0 = full scale): sample peak, true peak (4x oversampled), RMS
// with Fast or Slow ballistics, a peak-hold marker and a clip latch.
//
// True peak: each sample interval is interpolated at 1/4, 2/4 and 3/4 by a
// 48-tap polyphase FIR (4 phases of 12 taps: a sinc cut off at the input's
// Nyquist frequency under a Kaiser window, beta 6, each phase scaled to unit
// gain at DC), and the largest magnitude of samples and interpolated values
// is the true peak. That is the structure ITU-R BS.1770-4 describes for its
// true-peak meter (4x, 48 taps, 12 per phase); its attenuation of the
// interpolation images is about the same, so a sine's inter-sample peak
// reads within a few hundredths of a dB up to a quarter of the rate and
// within 0.5 dB up to 0.4 of it.
#pragma once

#include <array>
#include <span>

#include "frequency/Weighting.h"

namespace frequency {

// The 4x interpolator of the true-peak meter; keeps the last 12 samples.
class TruePeakInterpolator {
public:
    static constexpr int kPhases = 4;
    static constexpr int kTaps = 12;  // per phase
    TruePeakInterpolator();
    // Takes one sample; answers the largest magnitude of the four values
    // (the sample kTaps / 2 back and three interpolated after it).
    double Push(double x);
    void Reset();
    // Taps of phase p (0 ... 3): the value at a quarter-sample offset p / 4.
    const std::array<double, kTaps>& Taps(int p) const { return m_taps[size_t(p)]; }

private:
    std::array<std::array<double, kTaps>, kPhases> m_taps{};
    std::array<std::array<double, kPhases>, kTaps> m_tapsByAge{};  // the same, tap j of every phase together
    std::array<double, 2 * kTaps> m_hist{};  // doubled, so a window never wraps
    int m_pos = 0;
};

struct MeterSettings {
    double rmsTimeConstantS = kFastS;  // kFastS or kSlowS
    double peakHoldS = 2.0;            // the peak-hold marker stays this long (0: until reset)
    double clipLevel = 1.0;            // a sample of this magnitude or more latches the clip indicator
};

class ChannelMeter {
public:
    explicit ChannelMeter(const MeterSettings& s = {}) : m_settings(s) {}
    void Configure(const MeterSettings& s, double rate);

    // One block of samples; `tS` the stream time of its end in seconds.
    // Allocates nothing.
    void Process(std::span<const float> samples, double tS);

    // Since the last reset (linear magnitudes, 1.0 = full scale).
    double SamplePeak() const { return m_samplePeak; }
    double TruePeak() const { return m_truePeak; }
    // Since the last TakeInterval (for per-interval logs and the bar).
    struct Interval {
        double samplePeak = 0, truePeak = 0;
    };
    Interval TakeInterval();
    // The RMS with ballistics after the last block (linear).
    double Rms() const;
    // The peak-hold marker: the highest sample peak within the hold.
    double PeakHoldValue() const { return m_hold.Value(); }
    bool Clipped() const { return m_clipped; }
    void ResetClip() { m_clipped = false; }
    // Forgets peaks, hold, clip and the RMS.
    void Reset();

private:
    MeterSettings m_settings;
    double m_rate = 48000;
    double m_k = 1;  // per-sample coefficient of the RMS ballistics
    double m_ms = 0;
    bool m_msStarted = false;
    double m_samplePeak = 0, m_truePeak = 0;
    Interval m_interval;
    PeakHold m_hold;
    bool m_clipped = false;
    TruePeakInterpolator m_tp;
};

// Decibels of a linear magnitude, 20 log10(v); -inf for 0.
double AmplitudeDb(double v);

}  // namespace frequency
