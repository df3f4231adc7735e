// Fractional-octave bands on the base-10 system (octave ratio G = 10^0.3,
// reference 1 kHz) and band levels read from an FFT power spectrum.
//
// Midband frequencies for 1/b octave: for odd b, fm = 1000 G^(x/b); for
// even b, fm = 1000 G^((2x + 1) / (2b)); band edges fm G^(-1/(2b)) and
// fm G^(1/(2b)). Bands are numbered by x (0 is the band at or just above
// 1 kHz).
//
// Band levels: the power of the bins in a band (the edge bins in the part
// of their width inside it), each weighted by the frequency weighting at its centre, summed and divided by
// the window's noise bandwidth: the band's power on SpectrumAnalyzer's sine
// scale (twice its mean square, so PowerDb gives dBFS and a sine of
// amplitude A in the band reads 20 log10(A)). The filter is then the ideal one (flat in the band, nothing
// outside) blurred by the window's main lobe at the edges.
//
// Resolution of the low bands: one long transform (up to 65536 points; at
// 48 kHz a bin is 0.73 Hz, so the 20 Hz third-octave band, 4.6 Hz wide,
// holds six bins). A band is shown only when it spans at least
// kMinBinsPerBand bins beyond the window's main lobe on either side, so that
// a tone at its midband keeps its whole main lobe inside the band; lower
// bands are left out (Resolved() tells from where bands start) rather than
// shown wrong. A longer transform reaches lower.
#pragma once

#include <span>
#include <vector>

#include "frequency/SpectrumAnalyzer.h"
#include "frequency/Weighting.h"

namespace frequency {

// The octave ratio of the base-10 system, 10^(3/10).
double OctaveRatio();

// Band fractions supported: 1, 3, 6, 12, 24 (1/b octave).
bool IsValidBandFraction(int b);

struct Band {
    int index = 0;      // x
    double midHz = 0;   // exact midband frequency
    double lowHz = 0;   // lower edge
    double highHz = 0;  // upper edge
};

// Band x of 1/b octave.
Band BandAt(int b, int x);
// The bands of 1/b octave whose midband frequencies lie in [loHz, hiHz].
std::vector<Band> BandsBetween(int b, double loHz, double hiHz);

struct BandSettings {
    int fraction = 3;                       // 1/b octave
    FreqWeighting weighting = FreqWeighting::Z;
    double loHz = 20, hiHz = 20000;         // midbands shown (hiHz capped below Nyquist)
    double timeConstantS = kFastS;          // 0: no time weighting
    double peakHoldS = 0;                   // 0: hold until reset
    friend bool operator==(const BandSettings&, const BandSettings&) = default;
};

// The smallest number of bins between a midband and each band edge beyond
// the main lobe's half-width.
constexpr double kMinBinsPerBand = 0.5;

class BandAnalyzer {
public:
    // Builds the bands and the per-bin weights for transforms of `fftSize`
    // points with window `window` at `rate`. Allocates; call on a change.
    void Configure(const BandSettings& s, int fftSize, const WindowTable& window, double rate);

    // Bands analysed (the resolved ones of the range).
    std::span<const Band> Bands() const { return m_bands; }
    // Bands of the range left out because they are narrower than the
    // transform resolves (the lowest ones).
    int Unresolved() const { return m_unresolved; }

    // Band powers of one power spectrum (SpectrumAnalyzer::Power or
    // Latest, size / 2 + 1 bins), without time weighting. Allocates nothing.
    void Compute(std::span<const double> power, std::span<double> out) const;
    // Computes the spectrum's bands and folds them into the time weighting
    // and the peak hold; `intervalS` is the time since the last spectrum and
    // `tS` the stream time of this one. Allocates nothing.
    void Process(std::span<const double> power, double intervalS, double tS);
    // After Process: the time-weighted band powers and their peak hold.
    std::span<const double> Levels() const { return m_levels; }
    std::span<const double> Peaks() const { return m_peaks; }
    void ResetPeakHold();
    void Reset();

    const BandSettings& Settings() const { return m_settings; }

private:
    BandSettings m_settings;
    std::vector<Band> m_bands;
    std::vector<int> m_firstBin, m_endBin;  // bins [first, end) of each band
    std::vector<double> m_firstPart, m_lastPart;  // the parts of the edge bins inside the band
    std::vector<double> m_binGain;          // weighting power gain / noise bandwidth, per bin
    std::vector<double> m_now, m_levels, m_peaks;
    std::vector<ExpAverager> m_avg;
    std::vector<PeakHold> m_hold;
    int m_unresolved = 0;
};

}  // namespace frequency
