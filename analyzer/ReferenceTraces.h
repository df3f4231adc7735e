// Reference traces: up to four stored spectra or scope traces of a channel,
// each with the settings it was taken with (rate, transform size and
// window, unit), shown beside the live ones in dimmed colours of their own
// until hidden or deleted, and kept in a file of their own (the format is
// described in docs/reference-files.md). A stored spectrum keeps its own
// bins: one taken at another rate or size is drawn at its own bins'
// frequencies, never resampled onto the live ones.
#pragma once

#include <QByteArray>
#include <QString>
#include <array>
#include <optional>
#include <vector>

#include "analyzer/AnalyzerPlots.h"

class AnalyzerModel;

namespace analyzer {

struct Reference {
    enum class Kind { Spectrum, Trace };
    QString name;
    Kind kind = Kind::Spectrum;
    int channel = 0;            // the channel it was taken from
    double rate = 44100;
    // Spectrum: the transform size and window (frequency::WindowKind) and
    // the power of bins 0 ... size / 2 in full-scale units.
    int size = 0;
    int window = 0;
    double dbOffset = 0;        // dBFS -> the unit below
    std::vector<double> power;
    // Trace: samples in full-scale units, the trigger point
    // `triggerOffsetFrames` from the first.
    double triggerOffsetFrames = 0;
    double unitScale = 1;       // full-scale units -> the unit below
    std::vector<float> samples;
    QString unit;               // "dBFS", "dBV"; "FS", "V"
    bool shown = true;
    friend bool operator==(const Reference&, const Reference&) = default;
};

// The dimmed colour of reference slot `i`.
Rgb ReferenceColor(int i);

class ReferenceTraces {
public:
    static constexpr int kCount = 4;

    // Stores `r` in the first free slot; answers it, or none when all four
    // are taken or `r` holds nothing.
    std::optional<int> Store(Reference r);
    void Remove(int i) { m_refs[size_t(i)].reset(); }
    void Clear() { m_refs = {}; }
    void SetShown(int i, bool shown);
    const std::optional<Reference>& At(int i) const { return m_refs[size_t(i)]; }
    int Count() const;

    // The current spectrum or scope trace of `channel` as a reference named
    // `name`; none when the channel has none yet.
    static std::optional<Reference> TakeSpectrum(const AnalyzerModel& model, int channel, double dbOffset,
                                                 const QString& unit, const QString& name);
    static std::optional<Reference> TakeTrace(const AnalyzerModel& model, int channel, const QString& name);

    // The file: every stored reference, slots kept. Load replaces the
    // references with the file's, or refuses it (a file of another kind or
    // version, a damaged or cut one) and keeps them; false with a one-line
    // reason.
    QByteArray Serialize() const;
    bool Deserialize(const QByteArray& bytes, QString* error);
    bool Save(const QString& path, QString* error) const;
    bool Load(const QString& path, QString* error);

    // The shown references into the plots.
    void FillSpectrum(SpectrumPlot& p) const;
    void FillScope(ScopePlot& p) const;

private:
    std::array<std::optional<Reference>, kCount> m_refs;
};

}  // namespace analyzer
