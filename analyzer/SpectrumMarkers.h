// Spectrum markers: up to four points on a channel's spectrum, each held on
// a peak (its frequency interpolated between bins, its level corrected for
// where it falls between them) and read as frequency, level and the nearest
// musical note with its offset in cents. A marker may read as a difference
// to the first marker (a delta marker). On every new spectrum each marker
// moves to the peak nearest where it was, so it follows a drifting tone.
// Pure arithmetic on a power spectrum: no widgets, no drawing.
#pragma once

#include <QString>
#include <array>
#include <optional>
#include <span>

#include "frequency/SpectrumAnalyzer.h"

namespace analyzer {

// The note nearest `hz` on the equal-tempered scale with A4 at 440 Hz, and
// how far `hz` lies from it: "A4", +20 cents for 445 Hz. Empty for a
// frequency of zero or less.
struct Note {
    QString name;   // "C#5"
    int midi = 0;   // 69 for A4
    double cents = 0;
};
std::optional<Note> NoteOf(double hz);
// "A4 +20 cents", "A4 0 cents", "--" for none; cents rounded to whole ones.
QString NoteText(double hz);

// A bin is a peak when no bin within the window's main lobe (`lobeBins`
// either side) is higher; with `standOut`, also only when it stands 10 dB
// above the mean of the bins around it (beyond two lobes either side), so
// side lobes and noise are not taken for tones.
bool IsPeakBin(std::span<const double> power, int lobeBins, int k, bool standOut);
// The peak bin nearest bin `k` (the higher of two equally near): one that
// stands out where there is one, else any.
std::optional<int> NearestPeakBin(std::span<const double> power, int lobeBins, int k);
// The first peak bin beyond `k` towards `direction` (-1 lower, +1 higher)
// that stands out and reaches `minPower`.
std::optional<int> NextPeakBin(std::span<const double> power, int lobeBins, int k, int direction, double minPower = 0);
// Stepping from peak to peak passes over peaks this far below the
// spectrum's highest (a converter's own spurs and the lines of its
// quantisation noise).
constexpr double kNextPeakRangeDb = 100;

// What a spectrum gives the markers: each channel's power (bins 0 ... size
// / 2, empty when the channel has none), the window it was taken with, the
// rate and each channel's offset from dBFS to its shown dB unit.
struct MarkerSource {
    std::span<const double> power[2];
    const frequency::WindowTable* window = nullptr;
    double rate = 44100;
    double dbOffset[2] = {0, 0};
};

class SpectrumMarkers {
public:
    static constexpr int kCount = 4;
    struct Marker {
        bool on = false;
        int channel = 0;
        double hz = 0;       // the interpolated peak frequency
        double db = -300;    // the peak's level in the channel's dB unit
        bool delta = false;  // reads as the difference to marker 0
    };
    // What a marker shows: its text, and where it sits.
    struct Reading {
        double hz = 0, db = 0;        // absolute
        double deltaHz = 0, deltaDb = 0;
        bool delta = false;           // a delta marker with marker 0 on
        QString text;                 // "M1 1.000 kHz  -20.00 dBFS  B5 +3 cents", "D2 ..."
    };

    // Places a new marker on the peak nearest `hz` of `channel`; answers its
    // index, or none when all four are placed or the channel has no peak.
    std::optional<int> Place(const MarkerSource& src, int channel, double hz);
    // Moves marker `i` to the peak nearest `hz` (its own channel); answers
    // whether there was one.
    bool MoveTo(const MarkerSource& src, int i, double hz);
    // Moves marker `i` to the next peak lower (-1) or higher (+1), passing
    // over those kNextPeakRangeDb below the highest.
    bool NextPeak(const MarkerSource& src, int i, int direction);
    // Every marker to the peak nearest where it was (a new spectrum). A
    // marker whose channel has no spectrum stays where it is.
    void Follow(const MarkerSource& src);
    void Remove(int i);
    void SetDelta(int i, bool delta) { m_m[size_t(i)].delta = delta && i > 0; }
    void Clear() {
        m_m = {};
        m_selected = -1;
    }

    const Marker& At(int i) const { return m_m[size_t(i)]; }
    int CountOn() const;
    Reading Read(int i, const QString& unit) const;

    // The marker the keys move (-1: none); Select(-1) walks to the next one on.
    int Selected() const { return m_selected; }
    void SelectNext();
    void Select(int i) { m_selected = i; }

private:
    bool SnapTo(const MarkerSource& src, Marker& m, int bin) const;
    std::array<Marker, kCount> m_m{};
    int m_selected = -1;
};

}  // namespace analyzer
