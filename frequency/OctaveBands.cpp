#include "frequency/OctaveBands.h"

#include <algorithm>
#include <cmath>

namespace frequency {

double OctaveRatio() { return std::pow(10.0, 0.3); }

bool IsValidBandFraction(int b) { return b == 1 || b == 3 || b == 6 || b == 12 || b == 24; }

Band BandAt(int b, int x) {
    const double g = OctaveRatio();
    const double exponent = (b % 2 == 1) ? double(x) / b : (2.0 * x + 1.0) / (2.0 * b);
    Band band;
    band.index = x;
    band.midHz = 1000.0 * std::pow(g, exponent);
    band.lowHz = band.midHz * std::pow(g, -1.0 / (2.0 * b));
    band.highHz = band.midHz * std::pow(g, 1.0 / (2.0 * b));
    return band;
}

std::vector<Band> BandsBetween(int b, double loHz, double hiHz) {
    std::vector<Band> out;
    if (loHz <= 0 || hiHz < loHz) return out;
    // x from the exponent of loHz, a band early to be safe.
    const double perBand = std::log(OctaveRatio()) / b;
    int x = int(std::floor(std::log(loHz / 1000.0) / perBand)) - 1;
    // Allow for the rounding of exact midbands at the range's ends.
    const double lo = loHz * (1 - 1e-9), hi = hiHz * (1 + 1e-9);
    for (;; ++x) {
        const Band band = BandAt(b, x);
        if (band.midHz > hi) break;
        if (band.midHz >= lo) out.push_back(band);
    }
    return out;
}

void BandAnalyzer::Configure(const BandSettings& s, int fftSize, const WindowTable& window, double rate) {
    m_settings = s;
    const double binHz = rate / fftSize;
    const int bins = fftSize / 2 + 1;
    const double hi = std::min(s.hiHz, rate / 2 * 0.999);
    std::vector<Band> all = BandsBetween(s.fraction, s.loHz, hi);
    // A band is resolved when the main lobe of a tone at its midband stays
    // inside it with room to spare.
    const double room = (window.lobeBins + kMinBinsPerBand) * binHz;
    m_bands.clear();
    m_unresolved = 0;
    for (const Band& b : all) {
        if (b.midHz - b.lowHz >= room && b.highHz - b.midHz >= room && b.highHz < rate / 2)
            m_bands.push_back(b);
        else
            ++m_unresolved;
    }
    // Bin k stands for [k - 1/2, k + 1/2) bin widths; a bin across a band
    // edge counts with the part of it inside the band, so a smooth spectrum
    // (noise) gives the band's exact share however the edges fall.
    m_firstBin.resize(m_bands.size());
    m_endBin.resize(m_bands.size());
    m_firstPart.resize(m_bands.size());
    m_lastPart.resize(m_bands.size());
    for (size_t i = 0; i < m_bands.size(); ++i) {
        const double lo = m_bands[i].lowHz / binHz, hi = m_bands[i].highHz / binHz;
        const int first = std::clamp(int(std::floor(lo + 0.5)), 1, bins - 1);
        const int last = std::clamp(int(std::floor(hi + 0.5)), first, bins - 1);
        m_firstBin[i] = first;
        m_endBin[i] = last + 1;
        m_firstPart[i] = std::clamp(first + 0.5 - lo, 0.0, 1.0);
        m_lastPart[i] = last == first ? hi - lo : std::clamp(hi - (last - 0.5), 0.0, 1.0);
    }
    m_binGain.resize(size_t(bins));
    for (int k = 0; k < bins; ++k)
        m_binGain[size_t(k)] = WeightingPowerGain(s.weighting, k * binHz) / window.noiseBandwidth;
    m_now.assign(m_bands.size(), 0.0);
    m_levels.assign(m_bands.size(), 0.0);
    m_peaks.assign(m_bands.size(), 0.0);
    m_avg.assign(m_bands.size(), ExpAverager(s.timeConstantS));
    m_hold.assign(m_bands.size(), PeakHold(s.peakHoldS));
}

void BandAnalyzer::Compute(std::span<const double> power, std::span<double> out) const {
    for (size_t i = 0; i < m_bands.size() && i < out.size(); ++i) {
        const int first = m_firstBin[i], last = std::min(m_endBin[i], int(power.size())) - 1;
        if (last < first) {
            out[i] = 0;
            continue;
        }
        auto at = [&](int k) { return power[size_t(k)] * m_binGain[size_t(k)]; };
        if (last == first) {
            out[i] = at(first) * m_lastPart[i];
            continue;
        }
        double sum = at(first) * m_firstPart[i] + at(last) * m_lastPart[i];
        for (int k = first + 1; k < last; ++k) sum += at(k);
        out[i] = sum;
    }
}

void BandAnalyzer::Process(std::span<const double> power, double intervalS, double tS) {
    Compute(power, m_now);
    for (size_t i = 0; i < m_bands.size(); ++i) {
        m_levels[i] = m_settings.timeConstantS > 0 ? m_avg[i].Add(m_now[i], intervalS) : m_now[i];
        m_peaks[i] = m_hold[i].Add(m_levels[i], tS);
    }
}

void BandAnalyzer::ResetPeakHold() {
    for (auto& h : m_hold) h.Reset();
    std::fill(m_peaks.begin(), m_peaks.end(), 0.0);
}

void BandAnalyzer::Reset() {
    for (auto& a : m_avg) a.Reset();
    ResetPeakHold();
    std::fill(m_levels.begin(), m_levels.end(), 0.0);
}

}  // namespace frequency
