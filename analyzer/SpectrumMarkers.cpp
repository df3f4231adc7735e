/*
 * Turns a frequency into a note name with cents, finds peak bins in a power spectrum, and keeps up
 * to kCount markers snapped to those peaks. Place, MoveTo, NextPeak and Follow each turn a
 * frequency into a bin with BinOf, search with NearestPeakBin or NextPeakBin (both built on
 * IsPeakBin), then let SnapTo interpolate the peak's frequency and level. Each of them checks the
 * source with Usable first, so SnapTo can dereference the window. m_selected is the marker the
 * keys act on, and SelectNext moves it on when that marker goes.
 */
#include "analyzer/SpectrumMarkers.h"

#include <algorithm>
#include <cmath>

#include "analyzer/AnalyzerPlots.h"

namespace analyzer {

std::optional<Note> NoteOf(double hz) {
    // The negated comparison also rejects NaN; infinity is rejected separately.
    if (!(hz > 0) || !std::isfinite(hz)) return std::nullopt;
    static const char* const kNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    // MIDI number from the frequency: 445 Hz gives 69 + 12·log2(445/440) ≈ 69.196, so midi 69 and
    // about +19.6 cents.
    const double midi = 69.0 + 12.0 * std::log2(hz / 440.0);
    Note n;
    n.midi = int(std::lround(midi));
    n.cents = 100.0 * (midi - n.midi);
    // Octaves count from C, with MIDI 60 as C4: floor(60/12) - 1 = 4. Floor keeps negative MIDI
    // numbers in the octave below.
    const int octave = int(std::floor(n.midi / 12.0)) - 1;
    // The double modulo keeps the pitch class in 0..11 for negative MIDI numbers too.
    const int pitch = ((n.midi % 12) + 12) % 12;
    n.name = QString::fromLatin1(kNames[pitch]) + QString::number(octave);
    return n;
}

QString NoteText(double hz) {
    const std::optional<Note> n = NoteOf(hz);
    if (!n) return QStringLiteral("--");
    const long cents = std::lround(n->cents);
    // Only positive cents get a '+'; QString::number writes the minus of negative ones itself.
    return QStringLiteral("%1 %2%3 cents").arg(n->name, cents > 0 ? QStringLiteral("+") : QString()).arg(cents);
}

bool IsPeakBin(std::span<const double> power, int lobeBins, int k, bool standOut) {
    const int last = int(power.size()) - 1;
    // Bin 0 and the last bin never count, as a peak needs neighbours on both sides; zero or NaN
    // power is no peak either.
    if (k < 1 || k >= last) return false;
    const double v = power[size_t(k)];
    if (!(v > 0)) return false;
    const int lobe = std::max(1, lobeBins);
    // The first of equal bins is the peak, so a flat top gives one.
    for (int j = std::max(0, k - lobe); j <= std::min(last, k + lobe); ++j)
        if (power[size_t(j)] > v || (j < k && power[size_t(j)] == v)) return false;
    if (!standOut) return true;
    // Against the mean of the bins around, beyond two lobes either side:
    // noise reaches 10 times its mean in about one bin in 20000.
    double sum = 0;
    int n = 0;
    // With lobe 2 this averages bins k-16..k+16 except k-4..k+4, and never bin 0.
    for (int j = std::max(1, k - 8 * lobe); j <= std::min(last, k + 8 * lobe); ++j)
        if (std::abs(j - k) > 2 * lobe) {
            sum += power[size_t(j)];
            ++n;
        }
    // With no bins left to average, as in a very short spectrum, the bin passes.
    return n == 0 || v >= 10 * sum / n;
}

std::optional<int> NearestPeakBin(std::span<const double> power, int lobeBins, int k) {
    const int last = int(power.size()) - 1;
    if (last < 2) return std::nullopt;
    // The search starts inside 1..last-1, the only bins IsPeakBin can accept; bins outside the
    // spectrum are refused there.
    k = std::clamp(k, 1, last - 1);
    // The first pass takes only peaks that stand out, the second any local maximum. d widens one
    // bin each side per step, so the nearest wins.
    for (bool standOut : {true, false})
        for (int d = 0; d <= last; ++d) {
            const bool lo = IsPeakBin(power, lobeBins, k - d, standOut);
            const bool hi = d > 0 && IsPeakBin(power, lobeBins, k + d, standOut);
            // At equal distance the higher power wins; on equal power the lower bin does.
            if (lo && hi) return power[size_t(k + d)] > power[size_t(k - d)] ? k + d : k - d;
            if (lo) return k - d;
            if (hi) return k + d;
        }
    return std::nullopt;
}

std::optional<int> NextPeakBin(std::span<const double> power, int lobeBins, int k, int direction, double minPower) {
    const int last = int(power.size()) - 1;
    const int step = direction < 0 ? -1 : 1;
    // Starts one bin past k, so k itself is never returned, and stops before bin 0 and the last
    // bin.
    for (int j = k + step; j >= 1 && j < last; j += step)
        if (power[size_t(j)] >= minPower && IsPeakBin(power, lobeBins, j, true)) return j;
    return std::nullopt;
}

namespace {

double BinOf(const MarkerSource& src, double hz, int channel) {
    const int last = int(src.power[channel].size()) - 1;
    // Bins run from 0 to rate/2 over `last` steps: with 1025 bins at 48000 Hz, 1000 Hz lands on
    // bin 1000·2048/48000 ≈ 42.67.
    return hz * (2.0 * last) / src.rate;
}

bool Usable(const MarkerSource& src, int channel) {
    return channel >= 0 && channel < 2 && src.window && src.power[channel].size() > 2 && src.rate > 0;
}

}  // namespace

bool SpectrumMarkers::SnapTo(const MarkerSource& src, Marker& m, int bin) const {
    // SnapTo always answers true, so callers chain it after a found bin with &&.
    const frequency::Peak p = frequency::InterpolatePeak(src.power[m.channel], *src.window, bin, src.rate);
    m.hz = p.frequencyHz;
    // The level is shifted from dBFS into the channel's shown unit.
    m.db = p.Dbfs() + src.dbOffset[m.channel];
    return true;
}

std::optional<int> SpectrumMarkers::Place(const MarkerSource& src, int channel, double hz) {
    if (!Usable(src, channel)) return std::nullopt;
    // Takes the first free slot; a failed peak search leaves it free and the selection unchanged.
    for (int i = 0; i < kCount; ++i) {
        if (m_m[size_t(i)].on) continue;
        Marker m;
        m.channel = channel;
        const auto bin = NearestPeakBin(src.power[channel], src.window->lobeBins, int(std::lround(BinOf(src, hz, channel))));
        if (!bin) return std::nullopt;
        SnapTo(src, m, *bin);
        m.on = true;
        m_m[size_t(i)] = m;
        m_selected = i;
        return i;
    }
    return std::nullopt;
}

bool SpectrumMarkers::MoveTo(const MarkerSource& src, int i, double hz) {
    Marker& m = m_m[size_t(i)];
    if (!m.on || !Usable(src, m.channel)) return false;
    const auto bin = NearestPeakBin(src.power[m.channel], src.window->lobeBins, int(std::lround(BinOf(src, hz, m.channel))));
    return bin && SnapTo(src, m, *bin);
}

bool SpectrumMarkers::NextPeak(const MarkerSource& src, int i, int direction) {
    Marker& m = m_m[size_t(i)];
    if (!m.on || !Usable(src, m.channel)) return false;
    // From the bin the marker's peak lies on, so an interpolated position
    // between bins does not find the same peak again.
    const auto here = NearestPeakBin(src.power[m.channel], src.window->lobeBins, int(std::lround(BinOf(src, m.hz, m.channel))));
    const std::span<const double> power = src.power[m.channel];
    // The highest power skips bin 0. With kNextPeakRangeDb at 100, minPower is that highest times
    // 1e-10.
    const double highest = *std::max_element(power.begin() + 1, power.end());
    // Without a peak near the marker, the search starts from the marker's own bin.
    const auto bin = NextPeakBin(power, src.window->lobeBins, here.value_or(int(std::lround(BinOf(src, m.hz, m.channel)))),
                                 direction, highest * std::pow(10.0, -kNextPeakRangeDb / 10));
    return bin && SnapTo(src, m, *bin);
}

void SpectrumMarkers::Follow(const MarkerSource& src) {
    for (int i = 0; i < kCount; ++i)
        if (m_m[size_t(i)].on) MoveTo(src, i, m_m[size_t(i)].hz);
}

void SpectrumMarkers::Remove(int i) {
    // Resetting clears on and delta, so Place can use the slot again.
    m_m[size_t(i)] = Marker{};
    if (m_selected == i) SelectNext();
}

int SpectrumMarkers::CountOn() const {
    return int(std::count_if(m_m.begin(), m_m.end(), [](const Marker& m) { return m.on; }));
}

void SpectrumMarkers::SelectNext() {
    for (int d = 1; d <= kCount; ++d) {
        // Max with -1 makes "none" start at slot 0. From selected 2 the order is 3, 0, 1, then 2,
        // so the current marker is found last.
        const int i = (std::max(m_selected, -1) + d + kCount) % kCount;
        if (m_m[size_t(i)].on) {
            m_selected = i;
            return;
        }
    }
    m_selected = -1;
}

SpectrumMarkers::Reading SpectrumMarkers::Read(int i, const QString& unit) const {
    const Marker& m = m_m[size_t(i)];
    Reading r;
    r.hz = m.hz;
    r.db = m.db;
    const Marker& ref = m_m[0];
    // Marker 0 never reads as a delta, so it stays the reference; a delta also needs marker 0 on.
    r.delta = m.delta && i > 0 && ref.on;
    if (r.delta) {
        r.deltaHz = m.hz - ref.hz;
        r.deltaDb = m.db - ref.db;
        const QString sign = r.deltaHz > 0 ? QStringLiteral("+") : QString();
        // The Greek delta and the 1-based index, then the frequency difference with '+' when
        // positive, then the level difference to two decimals.
        r.text = QStringLiteral("\u0394%1 %2%3  %4%5 dB")
                     .arg(i + 1)
                     .arg(sign, SiText(r.deltaHz, QStringLiteral("Hz"), 5))
                     .arg(r.deltaDb > 0 ? QStringLiteral("+") : QString(), QString::number(r.deltaDb, 'f', 2));
    } else {
        r.text = QStringLiteral("M%1 %2  %3 %4  %5")
                     .arg(i + 1)
                     .arg(SiText(m.hz, QStringLiteral("Hz"), 5), QString::number(m.db, 'f', 2), unit, NoteText(m.hz));
    }
    return r;
}

}  // namespace analyzer
