// The analyzer window's work without its widgets: the settings (loaded,
// saved, pushed into the model), the run state, the display update of the
// model, the plots filled from model and settings, the measurement table's
// texts and the items on the scope plot. The window shows what this gives
// and passes the user's changes to it.
#pragma once

#include <QSettings>
#include <QString>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "analyzer/AnalyzerModel.h"
#include "analyzer/AnalyzerPlots.h"
#include "analyzer/AnalyzerSettings.h"
#include "analyzer/Persistence.h"
#include "analyzer/PlotItems.h"
#include "analyzer/ReferenceTraces.h"
#include "analyzer/SpectrumMarkers.h"

namespace analyzer {

// A row of the measurement table: its name and what it means.
struct MeasurementRow {
    const char* name;
    const char* tip;
};
std::span<const MeasurementRow> MeasurementRows();

class AnalyzerController {
public:
    // Loads the settings from `store` and gives them to the model.
    AnalyzerController(AnalyzerModel& model, std::unique_ptr<QSettings> store);
    ~AnalyzerController();  // saves the settings

    AnalyzerModel& Model() { return m_model; }
    const AnalyzerModel& Model() const { return m_model; }
    const WindowSettings& Settings() const { return m_settings; }
    // Takes `s`: the model follows in the parts that changed, and they are
    // saved. Answers whether they differed from the current ones.
    bool Apply(const WindowSettings& s);
    void Save() const;

    // Run / Stop of the display, and re-arming single mode (which sets it).
    // Running again lets go of a held acquisition (a capture's).
    bool Paused() const { return m_paused; }
    void SetPaused(bool paused) {
        m_paused = paused;
        if (!paused) m_model.Release();
    }
    // After the model took a held acquisition: its trace, the markers and
    // the table follow it once.
    void ShowHeld();
    void ArmSingle();
    QString RunStateText() const;

    // One display update of the parts shown: the model's trace, spectrum
    // and (a few times a second) the table. Answers what changed.
    struct Updated {
        bool trace = false, spectrum = false, table = false;
    };
    Updated Update(bool scope, bool spectrum, bool table);
    // The table's values may differ now (an average was reset).
    void TableStale() { m_tableTotal = kNoTable; }
    void ResetPeakHold() { m_model.ResetPeakHold(); }
    void ResetAverage();

    // The plots at width x height device pixels, at `dpr`. The spectrum's
    // readout follows the pointer at `cursorX`.
    void FillScopePlot(ScopePlot& p, int width, int height, double dpr) const;
    void FillSpectrumPlot(SpectrumPlot& p, int width, int height, double dpr, std::optional<double> cursorX) const;

    // The table's column for `channel`, one cell per MeasurementRows() row;
    // an alarm cell is shown in red.
    struct Cell {
        QString text;
        bool alarm = false;
    };
    std::vector<Cell> MeasurementColumn(int channel) const;
    // The same rows for the math trace over the newest second (its spectrum
    // rows from the math spectrum, no clipping of its own); empty without
    // one. MathName(): the trace's name ("A+B"), empty without one.
    std::vector<Cell> MathMeasurementColumn() const;
    QString MathName() const;

    // The items on the scope plot `p` as last drawn: the mouse and the keys.
    void ScopePress(const ScopePlot& p, QPointF pos) { m_items.Press(p, m_settings, pos); }
    bool ScopeMove(const ScopePlot& p, QPointF pos);  // answers whether settings changed
    void ScopeRelease() { m_items.Release(); }
    // Answers whether the key was used.
    bool ScopeKey(int key);
    const ScopeItems& Items() const { return m_items; }

    // The spectrum markers on the plot `p` as last drawn. A press on a
    // marker grabs it, elsewhere places a new one on the nearest peak of the
    // channel whose line is nearest (or moves the selected one there when
    // all four are placed); a move drags the grabbed one from peak to peak.
    // Keys: left and right to the next peak, Space selects the next marker,
    // D makes it read against the first, Delete removes it, Escape all.
    // Each answers whether the markers changed.
    bool SpectrumPress(const SpectrumPlot& p, QPointF pos);
    bool SpectrumMove(const SpectrumPlot& p, QPointF pos);
    void SpectrumRelease() { m_markerDrag = -1; }
    bool SpectrumKey(int key);
    const SpectrumMarkers& Markers() const { return m_markers; }
    // The shown spectra as the markers read them.
    MarkerSource MarkerSourceOf() const;

    // The scope's persistence follows the plot `p` just filled (adding a
    // new trace as a sweep) and `p` draws it; Clear starts it afresh.
    void FollowPersistence(ScopePlot& p);
    void ClearPersistence() { m_persist.Clear(); }
    const Persistence& ScopePersistence() const { return m_persist; }

    // The stored reference traces, drawn in both plots; StoreReference
    // takes the current spectrum or trace of `channel` (false: none yet, or
    // all four slots taken).
    ReferenceTraces& References() { return m_refs; }
    bool StoreReference(Reference::Kind kind, int channel, const QString& name);

    // The spectrum and the measurements as CSV text.
    QByteArray SpectrumCsvText() const;
    QByteArray MeasurementsCsvText() const;

private:
    // Pushes the settings into the model: all of them, or those that differ
    // from `previous`.
    void ApplyToModel(const WindowSettings& previous, bool force);
    void AddSpectrumReadout(SpectrumPlot& p, double x) const;
    void AddMarkers(SpectrumPlot& p) const;
    // A column of measurement cells in channel `c`'s unit; `spectrum` gives
    // the spectrum peak (null: none).
    std::vector<Cell> Column(const timedomain::Measurements& m, const frequency::DistortionFigures& d,
                             const frequency::SpectrumAnalyzer* spectrum, int c, bool carried) const;
    // The offset from dBFS to the unit channel `c`'s spectrum is shown in,
    // and that unit's name in dB.
    double ShownDbOffset(int c) const;
    QString DbUnit(int c) const;

    static constexpr uint64_t kNoTable = ~uint64_t(0);
    AnalyzerModel& m_model;
    std::unique_ptr<QSettings> m_store;
    WindowSettings m_settings;
    bool m_paused = false;
    unsigned m_updates = 0;
    uint64_t m_tableTotal = kNoTable;  // the stream's frame count at the last table refresh
    ScopeItems m_items;
    SpectrumMarkers m_markers;
    ReferenceTraces m_refs;
    Persistence m_persist;
    uint64_t m_traceSerial = 0;  // counts the traces the model took
    int m_markerDrag = -1;
    mutable std::vector<float> m_mathTrace;  // grows, never shrinks: no allocation per drawing
    mutable std::vector<float> m_mathA, m_mathB, m_mathSamples;  // the math column's second, kept the same way
};

}  // namespace analyzer
