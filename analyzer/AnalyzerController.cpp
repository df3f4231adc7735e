/*
 * Turns the window's settings into model state, and the model's state into plot contents, table
 * cells and marker edits. The constructor loads the settings and pushes all of them into the
 * model. Apply pushes only what differs from the previous settings, saves them and marks the table
 * stale through m_tableTotal. Update runs once per display refresh: it takes a trace and a
 * spectrum, lets the markers follow, and lets the table refresh on every fourth call when new
 * frames arrived. The Fill methods are const and only read settings, model, markers and
 * references; the math buffers are mutable so each drawing can reuse them.
 */
#include "analyzer/AnalyzerController.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "analyzer/AnalyzerExport.h"
#include "analyzer/SpectrumSpan.h"
#include "analyzer/ViewSettings.h"
#include "timedomain/ChannelPair.h"

namespace analyzer {

namespace {

// Update counts its calls with a table shown in m_updates; only calls 0, 4, 8 and so on may
// refresh the table.
constexpr int kTableEvery = 4;  // updates per refresh of the measurements table

// Row i names cell i of every column that Column builds, so the two must keep the same order and
// count, seventeen each.
const MeasurementRow kMeasurementRows[] = {
    {"Frequency", "Frequency from the signal's crossings of its mean, over the last second"},
    {"Period", "One period of that frequency"},
    {"Peak-to-peak", "Maximum minus minimum over the last second"},
    {"RMS (AC+DC)", "Root mean square over whole periods, the mean included"},
    {"RMS (AC)", "Root mean square over whole periods, the mean taken away"},
    {"Mean", "The mean (DC) level over whole periods"},
    {"Minimum", "The lowest sample over the last second"},
    {"Maximum", "The highest sample over the last second"},
    {"Crest factor", "Peak over RMS (AC+DC)"},
    {"Clipping", "Whether samples reach full scale"},
    {"Spectrum peak", "Frequency of the spectrum's highest peak"},
    {"Fundamental", "Frequency of the fundamental the distortion figures refer to"},
    {"Fundamental level", "Level of the fundamental, as a sine's RMS in dB"},
    {"THD", "Total harmonic distortion relative to the fundamental"},
    {"THD+N", "Distortion and noise relative to the fundamental"},
    {"SNR", "Fundamental relative to the noise, harmonics left out"},
    {"SINAD", "Everything relative to noise and distortion"},
};

// This is the index of "Clipping" here and in Column's cells. MathMeasurementColumn overwrites
// that cell, so it must move if rows are inserted before it.
constexpr size_t kClippingRow = 9;

// The text of any cell that has no value.
QString Dash() { return QStringLiteral("\u2014"); }

// Passes `digits` on to SiText, and gives the dash when there is no value.
QString Opt(const std::optional<double>& v, const QString& unit, int digits = 4) {
    return v ? SiText(*v, unit, digits) : Dash();
}

// One decimal: -62.34 gives "-62.3 dB".
QString Db(const std::optional<double>& v) { return v ? QString::number(*v, 'f', 1) + QStringLiteral(" dB") : Dash(); }

// Answers 44100 until the model knows a positive rate, so rate-based lengths and axes never divide
// by zero.
double RateOr44100(const AnalyzerModel& m) { return m.Rate() > 0 ? m.Rate() : 44100; }

// triggerMode is cast straight into TriggerMode, so its integers must follow that enum's order. A
// nonzero triggerEdge means falling.
timedomain::TriggerSettings TriggerOf(const WindowSettings& s, double rate) {
    timedomain::TriggerSettings t;
    t.mode = timedomain::TriggerMode(s.triggerMode);
    t.edge = s.triggerEdge ? timedomain::TriggerEdge::Falling : timedomain::TriggerEdge::Rising;
    t.source = s.triggerSource;
    t.level = s.triggerLevel;
    // A fraction of the trace: 25 percent gives 0.25.
    t.preTrigger = s.preTriggerPercent / 100.0;
    // Samples to the right edge and one past it, so the trace reaches
    // across all divisions at any rate.
    const double seconds = TimePerDivTable()[size_t(s.timeIndex)] * ScopePlot::kDivX;
    // A 10 ms sweep at 48000 Hz gives ceil(480 - 1e-9) + 1 = 481 frames. The tiny subtraction
    // keeps a product such as 480.0000000001 from rounding up to 481 before the extra frame is
    // added. The result is at least 2 frames.
    t.traceFrames = uint64_t(std::max(2.0, std::ceil(seconds * rate - 1e-9) + 1));
    // At 48000 Hz this is 4800 frames. Update compares this field with Rate()/10 to tell whether
    // the settings were built at the model's real rate.
    t.autoTimeoutFrames = uint64_t(rate / 10);
    return t;
}

// averaging 1 is exponential, 2 is a count of spectra, and any other value is none. s.window is
// cast straight into WindowKind, and overlapIndex must be a valid index into OverlapTable().
frequency::SpectrumSettings SpectrumOf(const WindowSettings& s) {
    frequency::SpectrumSettings sp;
    sp.size = s.fftSize;
    sp.window = frequency::WindowKind(s.window);
    sp.overlap = OverlapTable()[size_t(s.overlapIndex)];
    sp.averaging = s.averaging == 1   ? frequency::Averaging::Exponential
                   : s.averaging == 2 ? frequency::Averaging::Count
                                      : frequency::Averaging::None;
    sp.averageCount = s.averageCount;
    sp.timeConstantS = s.timeConstantS;
    return sp;
}

}  // namespace

// The span views the static array, so it stays valid for the whole run.
std::span<const MeasurementRow> MeasurementRows() { return kMeasurementRows; }

// Without a store a default QSettings is made, so m_store is never null afterwards. Load must come
// before ApplyToModel. Force is needed because there are no earlier settings to compare with, so
// m_settings serves as its own `previous`.
AnalyzerController::AnalyzerController(AnalyzerModel& model, std::unique_ptr<QSettings> store)
    : m_model(model), m_store(std::move(store)) {
    if (!m_store) m_store = std::make_unique<QSettings>();
    m_settings.Load(*m_store);
    ApplyToModel(m_settings, true);
}

// Writes the current settings to m_store once more.
AnalyzerController::~AnalyzerController() { Save(); }

void AnalyzerController::Save() const { m_settings.Save(*m_store); }

// Equal settings cost nothing: no model call, no save, and the answer is false. The old settings
// are copied before m_settings is replaced, because ApplyToModel reads the new ones from
// m_settings and compares them with that copy.
bool AnalyzerController::Apply(const WindowSettings& s) {
    if (s == m_settings) return false;
    const WindowSettings previous = m_settings;
    m_settings = s;
    ApplyToModel(previous, false);
    m_tableTotal = kNoTable;  // calibration or spectrum settings may change the values
    Save();
    return true;
}

// Each channel's calibration is rebuilt from a default Calibration only when its volts or its
// probe factor changed. A volts value of zero or below keeps the default. Math is set on every
// call, and meter settings follow only a ballistics change.
void AnalyzerController::ApplyToModel(const WindowSettings& previous, bool force) {
    const WindowSettings& s = m_settings;
    for (int c = 0; c < 2; ++c) {
        if (force || s.voltsAtFullScale[c] != previous.voltsAtFullScale[c] ||
            s.probeFactor[c] != previous.probeFactor[c]) {
            timedomain::Calibration cal;
            if (s.voltsAtFullScale[c] > 0) cal.voltsAtFullScale = s.voltsAtFullScale[c];
            cal.probeFactor = s.probeFactor[c];
            m_model.SetCalibration(c, cal);
        }
    }
    const timedomain::TriggerSettings t = TriggerOf(s, RateOr44100(m_model));
    // The comparison is against the model's own trigger, not against `previous`. That way a new
    // rate also reaches the model, because it moves traceFrames and autoTimeoutFrames even when no
    // setting changed.
    if (force || !(t == m_model.Trigger())) m_model.SetTrigger(t);
    const frequency::SpectrumSettings sp = SpectrumOf(s);
    if (force || !(sp == m_model.Spectrum())) m_model.SetSpectrum(sp);
    m_model.SetMath(s.math);
    if (force || s.meterBallistics != previous.meterBallistics) m_model.Levels().SetMeterSettings(MeterSettingsOf(s));
}

// Mode 2 is single. The switch goes through Apply, so it is saved and pushed before the model
// arms. SetPaused(false) then releases any held acquisition.
void AnalyzerController::ArmSingle() {
    if (m_settings.triggerMode != 2) {
        WindowSettings s = m_settings;
        s.triggerMode = 2;
        Apply(s);
    }
    m_model.ArmSingle();
    SetPaused(false);
}

// UpdateTrace's bool is counted into m_traceSerial, so persistence sees a new sweep. Persistence
// starts afresh, and kNoTable differs from any frame total, so the table's next chance in Update
// is not skipped.
void AnalyzerController::ShowHeld() {
    ApplyToModel(m_settings, true);  // the trigger's timings follow the held rate
    m_traceSerial += m_model.UpdateTrace();
    if (m_markers.CountOn() > 0) m_markers.Follow(MarkerSourceOf());
    m_persist.Clear();
    m_tableTotal = kNoTable;
}

// The average restarts without new frames arriving, so the table is forced to refresh through
// kNoTable.
void AnalyzerController::ResetAverage() {
    m_model.ResetAverage();
    m_tableTotal = kNoTable;
}

// Paused overrides the model's state. The empty answer after the switch is reached only with a
// value outside the four RunState cases.
QString AnalyzerController::RunStateText() const {
    if (m_paused) return QStringLiteral("Paused");
    switch (m_model.TraceState().state) {
    case timedomain::RunState::Running: return QStringLiteral("Running");
    case timedomain::RunState::Auto: return QStringLiteral("Auto (no trigger)");
    case timedomain::RunState::Waiting: return QStringLiteral("Waiting for trigger");
    case timedomain::RunState::Stopped: return QStringLiteral("Single: stopped");
    }
    return {};
}

// When the rate is known but autoTimeoutFrames was built at another rate (such as the 44100 used
// before the first block), every setting is pushed again. This happens once, since the two match
// afterwards. The push happens even while paused.
AnalyzerController::Updated AnalyzerController::Update(bool scope, bool spectrum, bool table) {
    // The trigger settings depend on the rate, known from the first block.
    if (m_model.Rate() > 0 && m_model.Trigger().autoTimeoutFrames != uint64_t(m_model.Rate() / 10))
        ApplyToModel(m_settings, true);
    // While paused nothing is taken, and all three flags stay false.
    Updated u;
    if (m_paused) return u;
    // The trace is taken only when the scope is shown, because `scope &&` skips UpdateTrace
    // otherwise.
    u.trace = scope && m_model.UpdateTrace();
    // A bool adds 0 or 1, counting the traces that FollowPersistence compares against.
    m_traceSerial += u.trace;
    // The spectrum is also taken for the table alone, because its peak and distortion rows read
    // it. u.spectrum reports it only when the plot is shown.
    const bool took = (spectrum || table) && m_model.UpdateSpectrum();
    if (took && m_markers.CountOn() > 0) m_markers.Follow(MarkerSourceOf());
    u.spectrum = took && spectrum;
    // The table is read, not watched: five refreshes a second are plenty,
    // and its measurements over the last second are the window's largest
    // cost. Without a frame since the last refresh (capture stopped) it
    // would show the same values again.
    if (table && (m_updates++ % kTableEvery) == 0 && m_model.History().Total() != m_tableTotal) {
        m_tableTotal = m_model.History().Total();
        u.table = true;
    }
    return u;
}

// A channel at or beyond Channels() still gets a column: no spectrum peak and a dash for clipping.
// A spectrum is passed only once at least one has been taken.
std::vector<AnalyzerController::Cell> AnalyzerController::MeasurementColumn(int c) const {
    const bool carried = c < m_model.Channels();
    const frequency::SpectrumAnalyzer& a = m_model.Analyzer(c);
    return Column(m_model.Measure(c), m_model.Distortion(c), carried && a.Count() > 0 ? &a : nullptr, c, carried);
}

// The column is empty when math is off (0), when there are fewer than two channels, or when no
// samples are held. With 48000 Hz and 30000 frames held, n is 30000 and first is Total() - 30000.
std::vector<AnalyzerController::Cell> AnalyzerController::MathMeasurementColumn() const {
    if (m_settings.math <= 0 || m_model.Channels() < 2 || m_model.History().Held() == 0) return {};
    // The newest second of both channels combined sample by sample, in the
    // left channel's unit (the math trace is drawn on its scale).
    const timedomain::SampleHistory& h = m_model.History();
    const size_t n = std::min(size_t(std::max(1.0, double(h.Rate()))), h.Held());
    const uint64_t first = h.Total() - n;
    // The buffers only grow, so the spans of n samples never reach past their data.
    m_mathA.resize(std::max(m_mathA.size(), n));
    m_mathB.resize(std::max(m_mathB.size(), n));
    const std::span<float> a(m_mathA.data(), n), b(m_mathB.data(), n);
    // If either channel's copy fails, the column is empty.
    if (!h.Copy(0, first, a) || !h.Copy(1, first, b)) return {};
    // The settings count math from 1, with 0 meaning off, while MathOp counts from 0.
    timedomain::ApplyMath(timedomain::MathOp(m_settings.math - 1), a, b, m_mathSamples);
    // A sum may reach twice full scale: the math trace itself never clips.
    const timedomain::Measurements m =
        timedomain::Measure(m_mathSamples, h.Rate(), m_model.Calibration(0), std::numeric_limits<double>::infinity());
    const frequency::SpectrumAnalyzer& spectrum = m_model.MathAnalyzer();
    // The math spectrum is used only when the model's math matches the setting and holds at least
    // one spectrum. Otherwise the distortion figures stay default-constructed and no peak is read.
    const bool has = m_model.Math() == m_settings.math && spectrum.Count() > 0;
    const frequency::DistortionFigures d =
        has ? frequency::AnalyseDistortion(spectrum.Power(), spectrum.Window(), h.Rate()) : frequency::DistortionFigures{};
    // Channel 0's calibration gives the unit, the same one passed to Measure above.
    std::vector<Cell> cells = Column(m, d, has ? &spectrum : nullptr, 0, true);
    // The infinite full scale above leaves no clipping to report.
    cells[kClippingRow] = {Dash()};
    return cells;
}

QString AnalyzerController::MathName() const {
    return m_settings.math > 0 && m_model.Channels() >= 2
               ? QString::fromUtf8(timedomain::MathOpName(timedomain::MathOp(m_settings.math - 1)))
               : QString();
}

// The clipping cell is the only one that can set `alarm`. A column whose channel is not carried
// shows a dash there even when m.clipping is set.
std::vector<AnalyzerController::Cell> AnalyzerController::Column(const timedomain::Measurements& m,
                                                                 const frequency::DistortionFigures& d,
                                                                 const frequency::SpectrumAnalyzer* spectrum, int c,
                                                                 bool carried) const {
    const timedomain::Calibration& cal = m_model.Calibration(c);
    const QString unit = QString::fromLatin1(cal.Unit());
    std::optional<frequency::Peak> peak;
    // The peak is searched over the whole spectrum with no band limits, unlike the plot's marked
    // peak.
    if (spectrum) peak = frequency::HighestPeak(spectrum->Power(), spectrum->Window(), m_model.Rate());
    const QString hz = QStringLiteral("Hz");
    // The fundamental level reads in dBV when calibrated in volts: -20 dBFS with a DbOffset of 6
    // gives "-14.0 dBV".
    return {
        {Opt(m.frequencyHz, hz, 6)},
        {Opt(m.periodS, QStringLiteral("s"), 6)},
        {Opt(m.vpp, unit)},
        {Opt(m.vrms, unit)},
        {Opt(m.vrmsAc, unit)},
        {Opt(m.mean, unit)},
        {Opt(m.min, unit)},
        {Opt(m.max, unit)},
        {m.crest ? QString::number(*m.crest, 'f', 3) : Dash()},
        {carried ? (m.clipping ? QStringLiteral("CLIPPING") : QStringLiteral("no")) : Dash(), m.clipping},
        {peak ? SiText(peak->frequencyHz, hz, 6) : Dash()},
        {d.fundamental ? SiText(d.fundamental->frequencyHz, hz, 6) : Dash()},
        {d.fundamental ? QStringLiteral("%1 %2")
                             .arg(d.fundamental->Dbfs() + m_model.DbOffset(c), 0, 'f', 1)
                             .arg(cal.InVolts() ? QStringLiteral("dBV") : QStringLiteral("dBFS"))
                       : Dash()},
        {Db(d.thdDb)},
        {Db(d.thdnDb)},
        {Db(d.snrDb)},
        {Db(d.sinadDb)},
    };
}

void AnalyzerController::FillScopePlot(ScopePlot& p, int width, int height, double dpr) const {
    const WindowSettings& s = m_settings;
    p.width = width;
    p.height = height;
    p.scale = dpr;
    p.secondsPerDiv = TimePerDivTable()[size_t(s.timeIndex)];
    p.rate = RateOr44100(m_model);
    p.hasTrace = m_model.HasTrace();
    // Without a trace yet, the trigger point comes from the settings: 25 percent of 481 frames is
    // 120.25 frames.
    p.triggerOffsetFrames = p.hasTrace ? m_model.TraceState().triggerOffset
                                       : s.preTriggerPercent / 100.0 * double(m_model.Trigger().traceFrames);
    // The time zoom: a part of the sweep across the divisions.
    const Span view = ShownTime(s);
    // A zoom replaces the division length with the view's length over kDivX; an empty view (hi not
    // above lo) keeps the table's value. view.lo counts seconds from the trigger: -0.001 s at
    // 48000 Hz with the trigger at frame 120 starts at frame 72.
    p.secondsPerDiv = view.hi > view.lo && !(view == SweepOf(s)) ? (view.hi - view.lo) / ScopePlot::kDivX : p.secondsPerDiv;
    p.viewStartFrames = view == SweepOf(s) ? 0 : view.lo * p.rate + p.triggerOffsetFrames;
    for (int c = 0; c < 2; ++c) {
        const timedomain::Calibration& cal = m_model.Calibration(c);
        // While no channel count is known (0), both channels show as set; afterwards only the
        // channels the stream carries can show.
        p.ch[c].shown = s.show[c] && (c < m_model.Channels() || m_model.Channels() == 0);
        p.ch[c].unitsPerDiv = UnitsPerDivTable()[size_t(s.unitsIndex[c])];
        p.ch[c].position = s.position[c];
        p.ch[c].unitScale = cal.Scale();
        p.ch[c].unit = QString::fromLatin1(cal.Unit());
        p.ch[c].trace = m_model.Trace(c);
    }
    p.triggerSource = s.triggerSource;
    p.triggerLevel = s.triggerLevel;
    p.timeCursors = s.timeCursors;
    p.levelCursors = s.levelCursors;
    for (int i = 0; i < 2; ++i) {
        p.cursorT[i] = s.cursorT[i];
        p.cursorV[i] = s.cursorV[i];
    }
    p.markers = s.scopeMarkers;
    p.markerChannel = s.markerChannel;
    for (int i = 0; i < 2; ++i) p.markerT[i] = s.markerT[i];
    p.state = RunStateText();
    m_refs.FillScope(p);
    // The math fields are reset first, so a plot filled before keeps no stale math when the
    // condition below fails.
    p.math = {};
    p.mathName.clear();
    if (s.math > 0 && p.hasTrace && m_model.Channels() >= 2) {
        const auto op = timedomain::MathOp(s.math - 1);
        timedomain::ApplyMath(op, p.ch[0].trace, p.ch[1].trace, m_mathTrace);
        p.math = m_mathTrace;
        p.mathName = QString::fromUtf8(timedomain::MathOpName(op));
    }
    p.xy = s.xy;
    // xyView 1 selects the goniometer, and only in XY mode.
    p.goniometer = s.xy && s.xyView == 1;
    p.phaseDeg.reset();
    p.correlation.reset();
    if (s.xy && p.hasTrace && m_model.Channels() >= 2) {
        // The phase at the left channel's frequency, or the right one's.
        p.correlation = timedomain::Correlation(p.ch[0].trace, p.ch[1].trace);
        std::optional<double> hz = timedomain::Measure(p.ch[0].trace, p.rate, {}).frequencyHz;
        if (!hz) hz = timedomain::Measure(p.ch[1].trace, p.rate, {}).frequencyHz;
        // Measure runs with a default calibration, only for its frequency. When neither channel
        // yields a frequency, the phase stays unset.
        if (hz) p.phaseDeg = timedomain::PhaseDifferenceDeg(p.ch[0].trace, p.ch[1].trace, p.rate, *hz);
    }
}

void AnalyzerController::FillSpectrumPlot(SpectrumPlot& p, int width, int height, double dpr,
                                          std::optional<double> cursorX) const {
    const WindowSettings& s = m_settings;
    p.width = width;
    p.height = height;
    p.scale = dpr;
    p.rate = RateOr44100(m_model);
    p.size = m_model.Spectrum().size;
    p.logFrequency = s.logFrequency;
    const Span span = ShownSpan(s, p.rate);
    p.loHz = span.lo;
    p.hiHz = span.hi;
    p.db = s.db;
    // Each channel in its own unit, against its own scale. The density
    // scale says so in its unit (dBFS/Hz) and reaches lower: a 16-bit floor
    // lies near -135 dBFS/Hz.
    const bool density = s.db && s.density;
    for (int c = 0; c < 2; ++c) {
        auto& ch = p.ch[c];
        const auto& a = m_model.Analyzer(c);
        const bool has = c < m_model.Channels() && a.Count() > 0;
        ch.shown = s.show[c] && has;
        ch.power = has ? a.Power() : std::span<const double>();
        ch.peak = has && s.peakHold ? a.PeakHold() : std::span<const double>();
        ch.dbOffset = ShownDbOffset(c);
        const timedomain::Calibration& cal = m_model.Calibration(c);
        const bool volts = cal.InVolts();
        LevelAxis& axis = p.axis[c];
        axis.unit = s.db ? (volts ? QStringLiteral("dBV") : QStringLiteral("dBFS"))
                         : (volts ? QStringLiteral("V") : QStringLiteral("FS"));
        if (density) axis.unit += QStringLiteral("/Hz");
        // A volts channel's top is the next multiple of ten above its offset: 13.2 gives 20. The
        // 0.001 moves an offset of exactly 10 to a top of 20 rather than 10. Full-scale channels
        // top at 0.
        axis.dbTop = volts ? std::ceil((m_model.DbOffset(c) + 0.001) / 10) * 10 : 0;
        // In density mode a range of 120 dB becomes 140.
        axis.dbRange = s.dbRange + (density ? 20 : 0);
        axis.linearTop = cal.Scale();
        if (const LevelZoom z = LevelZoomOf(s); z.On()) {  // a box's levels, from the scale's own top
            axis.dbTop += z.topDb;
            // With a zoom box, the range is just the box's height, and its top is counted from the
            // scale's own top.
            axis.dbRange = z.topDb - z.bottomDb;
        }
        ch.markHz.reset();
        ch.markDb.reset();
        // Only a peak the axis shows is marked, never one beyond its ends.
        if (has)
            if (const auto peak = frequency::HighestPeak(a.Power(), a.Window(), p.rate, p.loHz, p.hiHz)) {
                ch.markHz = peak->frequencyHz;
                ch.markDb = peak->Dbfs() + ch.dbOffset;
            }
    }
    // A channel not shown needs no scale of its own.
    if (!p.ch[1].shown) p.axis[1] = p.axis[0];
    // When exactly one channel is shown, both axes end up as that channel's axis.
    if (!p.ch[0].shown && p.ch[1].shown) p.axis[0] = p.axis[1];
    p.cursorX = cursorX;
    p.cursorText.clear();
    // The readout and the markers read the axis units, the offsets and `shown` set in the loop
    // above, so they must come after it.
    if (cursorX) AddSpectrumReadout(p, *cursorX);
    AddMarkers(p);
    m_refs.FillSpectrum(p);
    // As in the math column, the math spectrum counts only when the model's math matches the
    // setting.
    const bool math = s.math > 0 && m_model.Math() == s.math && m_model.MathAnalyzer().Count() > 0;
    p.mathPower = math ? m_model.MathAnalyzer().Power() : std::span<const double>();
    p.mathName = math ? QString::fromUtf8(timedomain::MathOpName(timedomain::MathOp(s.math - 1))) : QString();
}

// Density adds an offset that depends on the channel's window and the rate, on top of the
// calibration's DbOffset.
double AnalyzerController::ShownDbOffset(int c) const {
    const bool density = m_settings.db && m_settings.density;
    return m_model.DbOffset(c) +
           (density ? frequency::DensityOffsetDb(m_model.Analyzer(c).Window(), RateOr44100(m_model)) : 0.0);
}

// A volts channel in density mode gives "dBV/Hz".
QString AnalyzerController::DbUnit(int c) const {
    return (m_model.Calibration(c).InVolts() ? QStringLiteral("dBV") : QStringLiteral("dBFS")) +
           (m_settings.db && m_settings.density ? QStringLiteral("/Hz") : QString());
}

// Channel 0's window serves both channels. A channel that is hidden, not carried or without a
// spectrum gets no power, so markers find nothing there. Both offsets are always set.
MarkerSource AnalyzerController::MarkerSourceOf() const {
    MarkerSource src;
    src.window = &m_model.Analyzer(0).Window();
    src.rate = RateOr44100(m_model);
    for (int c = 0; c < 2; ++c) {
        const auto& a = m_model.Analyzer(c);
        if (c < m_model.Channels() && a.Count() > 0 && m_settings.show[c]) src.power[c] = a.Power();
        src.dbOffset[c] = ShownDbOffset(c);
    }
    return src;
}

// The markers of the channels shown, with their readouts.
void AnalyzerController::AddMarkers(SpectrumPlot& p) const {
    for (int i = 0; i < SpectrumMarkers::kCount; ++i) {
        const SpectrumMarkers::Marker& m = m_markers.At(i);
        SpectrumPlot::Marker& pm = p.markers[size_t(i)];
        // A marker on a hidden channel stays in m_markers but is off in the plot, and its other
        // plot fields are left as they were.
        pm.on = m.on && p.ch[m.channel].shown;
        if (!pm.on) continue;
        pm.channel = m.channel;
        pm.hz = m.hz;
        pm.db = m.db;
        pm.text = m_markers.Read(i, DbUnit(m.channel)).text;
        pm.selected = i == m_markers.Selected();
    }
}

bool AnalyzerController::SpectrumPress(const SpectrumPlot& p, QPointF pos) {
    // Any press first ends an earlier drag, so a press that grabs nothing leaves SpectrumMove
    // inert.
    m_markerDrag = -1;
    if (p.width == 0) return false;
    // A grab square of 8 pixels each way, scaled to device pixels: 16 at a dpr of 2. Markers are
    // tested in index order, and the first hit wins.
    const double grab = 8 * p.scale;
    for (int i = 0; i < SpectrumMarkers::kCount; ++i) {
        if (!p.markers[size_t(i)].on) continue;
        const QPointF at = SpectrumMarkerPoint(p, i);
        if (std::fabs(at.x() - pos.x()) <= grab && std::fabs(at.y() - pos.y()) <= grab) {
            m_markerDrag = i;
            m_markers.Select(i);
            return true;
        }
    }
    // A new marker on the channel whose line passes nearest the pointer.
    const PlotRect r = SpectrumRect(p);
    // A press outside the plot area neither grabs nor places a marker.
    if (pos.x() < r.left || pos.x() > r.right || pos.y() < r.top || pos.y() > r.bottom) return false;
    const double hz = SpectrumXToHz(p, pos.x());
    int channel = -1;
    double best = 0;
    for (int c = 0; c < 2; ++c)
        if (const auto y = SpectrumLineY(p, c, hz); y && (channel < 0 || std::fabs(*y - pos.y()) < best)) {
            channel = c;
            best = std::fabs(*y - pos.y());
        }
    if (channel < 0) return false;
    const MarkerSource src = MarkerSourceOf();
    // Place answers the new marker's index on success, and that marker is dragged from then on.
    if (const auto i = m_markers.Place(src, channel, hz)) {
        m_markerDrag = *i;
        return true;
    }
    const int sel = m_markers.Selected();
    // If placing fails, the selected marker moves there instead, but only when every slot is on
    // and one is selected.
    if (m_markers.CountOn() < SpectrumMarkers::kCount || sel < 0) return false;
    m_markerDrag = sel;
    return m_markers.MoveTo(src, sel, hz);
}

bool AnalyzerController::SpectrumMove(const SpectrumPlot& p, QPointF pos) {
    if (m_markerDrag < 0 || p.width == 0) return false;
    const PlotRect r = SpectrumRect(p);
    // Clamping keeps a drag past the plot's edge at the edge's frequency.
    const double x = std::clamp(pos.x(), double(r.left), double(r.right));
    const SpectrumMarkers::Marker before = m_markers.At(m_markerDrag);
    m_markers.MoveTo(MarkerSourceOf(), m_markerDrag, SpectrumXToHz(p, x));
    // MoveTo may land on the same frequency as before, and then no redraw is asked for.
    return m_markers.At(m_markerDrag).hz != before.hz;
}

bool AnalyzerController::SpectrumKey(int key) {
    // Space and Escape act even without a selection; every other key needs a selected marker that
    // is on.
    const int sel = m_markers.Selected();
    switch (key) {
    case Qt::Key_Space: m_markers.SelectNext(); return true;
    case Qt::Key_Escape: m_markers.Clear(); return true;
    default: break;
    }
    if (sel < 0 || !m_markers.At(sel).on) return false;
    switch (key) {
    case Qt::Key_Left:
    // Left searches downward (-1) and right searches upward (+1).
    case Qt::Key_Right: m_markers.NextPeak(MarkerSourceOf(), sel, key == Qt::Key_Left ? -1 : 1); return true;
    case Qt::Key_D: m_markers.SetDelta(sel, !m_markers.At(sel).delta); return true;
    case Qt::Key_Delete:
    case Qt::Key_Backspace: m_markers.Remove(sel); return true;
    default: return false;
    }
}

// The frequency under the pointer and each shown channel's level there.
void AnalyzerController::AddSpectrumReadout(SpectrumPlot& p, double x) const {
    const double hz = SpectrumXToHz(p, x);
    p.cursorText = SiText(hz, QStringLiteral("Hz"), 5);
    for (int c = 0; c < 2; ++c) {
        if (!p.ch[c].shown) continue;
        const auto power = p.ch[c].power;
        // The nearest bin: 1000 Hz at 48000 Hz with size 4096 is round(85.33) = bin 85. A
        // frequency outside the channel's bins adds nothing for that channel.
        const long k = std::lround(hz / (p.rate / p.size));
        if (k < 0 || k >= long(power.size())) continue;
        const QString value =
            m_settings.db
                ? QStringLiteral("%1 %2").arg(frequency::PowerDb(power[size_t(k)], p.ch[c].dbOffset), 0, 'f', 1).arg(p.axis[c].unit)
                : SiText(std::sqrt(power[size_t(k)]) * m_model.Calibration(c).Scale(), p.axis[c].unit);
        p.cursorText += QStringLiteral("   %1 %2").arg(c ? QStringLiteral("R") : QStringLiteral("L"), value);
    }
}

bool AnalyzerController::ScopeMove(const ScopePlot& p, QPointF pos) {
    const auto moved = m_items.Move(p, m_settings, pos);
    // Apply runs only when Move produced settings, and its answer is false when they equal the
    // current ones.
    return moved && Apply(*moved);
}

bool AnalyzerController::ScopeKey(int key) {
    // The trigger source is clamped into 0..1, so any value picks a channel whose scale goes to
    // Key. The answer reports the key's use even when Apply found nothing new.
    const double scale = m_model.Calibration(std::clamp(m_settings.triggerSource, 0, 1)).Scale();
    const ScopeItems::KeyResult r = m_items.Key(m_settings, key, scale);
    if (r.settings) Apply(*r.settings);
    return r.used;
}

void AnalyzerController::FollowPersistence(ScopePlot& p) {
    // m_traceSerial lets Follow tell a new trace from a redraw of the same one. Persistence is
    // drawn only when Follow answers true.
    p.persistence = m_persist.Follow(p, m_settings.persistence, m_settings.persistenceSweeps, m_traceSerial) ? &m_persist : nullptr;
}

bool AnalyzerController::StoreReference(Reference::Kind kind, int channel, const QString& name) {
    // A spectrum is stored with the offset and unit it is shown in now, so it stays in those units
    // later.
    const std::optional<Reference> r = kind == Reference::Kind::Spectrum
                                           ? ReferenceTraces::TakeSpectrum(m_model, channel, ShownDbOffset(channel), DbUnit(channel), name)
                                           : ReferenceTraces::TakeTrace(m_model, channel, name);
    return r && m_refs.Store(*r);
}

QByteArray AnalyzerController::SpectrumCsvText() const {
    // Uses the same density flag as the plot.
    return SpectrumCsv(m_model, m_settings.db && m_settings.density);
}

QByteArray AnalyzerController::MeasurementsCsvText() const { return MeasurementsCsv(m_model); }

}  // namespace analyzer
