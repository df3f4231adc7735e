/*
 * Defines every analyzer window setting once, as a row in a table: its storage key, an accessor to
 * its field, its range and default, the kind of control and group the panel shows it in, and
 * optional callbacks for choices, number shapes, enabling and follow-up. WindowSettings'
 * constructor, Load and Save all walk these rows: defaults come from SetDefaults, and values are
 * read and written under the "Analyzer" group. Some rows hold an index into the step tables here
 * (time and level per division, overlap), and TimePerDivTable and its siblings expose those tables
 * to other code. Some accessors are marked Stored::No and compute what the panel shows (the scale
 * choice, the span's centre and width, the time zoom's ends) from fields that have stored rows of
 * their own, such as dbScale, densityScale, spanLoHz and zoomFrom. A row's follow callback gets
 * the settings before and after a change, so it can adjust related fields.
 */
#include "analyzer/AnalyzerSettings.h"

#include <QSettings>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <type_traits>

#include "analyzer/AnalyzerFormat.h"
#include "analyzer/AnalyzerPlots.h"
#include "analyzer/SpectrumSpan.h"
#include "frequency/SpectrumAnalyzer.h"

namespace analyzer {

namespace {

// Scope time per division, in seconds, in 1-2-5 steps from 10 µs to 1 s. The timeIndex row stores
// a position in this table, so its 16 entries give kLastTime = 15, and the default index 6 is 1
// ms/div.
constexpr double kTimePerDiv[] = {10e-6, 20e-6, 50e-6, 100e-6, 200e-6, 500e-6, 1e-3, 2e-3, 5e-3, 10e-3,
                                  20e-3, 50e-3, 100e-3, 200e-3, 500e-3, 1.0};
// Scope level per division in 1-2-5 steps from 100e-6 to 10. Each channel's unitsIndex row stores
// a position here; its default of 10 is 0.2 per division.
constexpr double kUnitsPerDiv[] = {100e-6, 200e-6, 500e-6, 1e-3, 2e-3, 5e-3, 10e-3, 20e-3, 50e-3,
                                   0.1,    0.2,    0.5,    1,    2,    5,    10};
// Powers of two from 512 to 65536. Unlike the step tables, the fftSize row stores the size itself,
// because FftSizeChoices gives each size as its own choice value.
constexpr int kFftSizes[] = {512, 1024, 2048, 4096, 8192, 16384, 32768, 65536};
// Overlap fractions of consecutive transforms. The overlap row stores an index here, so its
// default of 1 is 50 %, and its upper bound follows the table's size.
constexpr double kOverlaps[] = {0.0, 0.5, 0.75};
// The last valid indices serve as the upper bounds of the timeIndex and unitsIndex rows, so a
// loaded value can't point past a table.
constexpr int kLastTime = int(std::size(kTimePerDiv)) - 1, kLastUnits = int(std::size(kUnitsPerDiv)) - 1;
// WindowChoices and the window row both run from kind 0 through this value, so they list every
// window kind up to and including FlatTop.
constexpr int kLastWindow = int(frequency::WindowKind::FlatTop);

// ---- Choices ---------------------------------------------------------------------

ChoiceList TimeChoices(const WindowSettings&) {
    // Each label's choice value is list.size() read before the push, which is the entry's index in
    // kTimePerDiv, matching what timeIndex stores.
    ChoiceList list;
    for (double t : kTimePerDiv) list.push_back({SiText(t, QStringLiteral("s"), 3) + QStringLiteral("/div"), double(list.size())});
    return list;
}

// The channel is a template argument so that each channel's choice list is a plain function of the
// settings, as the row's .choices needs. The unit is V only when that channel has a positive
// full-scale voltage, otherwise FS. The numbers in the labels are the table values unchanged; only
// the unit text differs.
template <int C>
ChoiceList UnitsChoices(const WindowSettings& s) {
    const QString unit = s.voltsAtFullScale[C] > 0 ? QStringLiteral("V") : QStringLiteral("FS");
    ChoiceList list;
    // As in TimeChoices, the value is the index into kUnitsPerDiv, so it can be stored directly in
    // unitsIndex.
    for (double u : kUnitsPerDiv) list.push_back({SiText(u, unit, 3) + QStringLiteral("/div"), double(list.size())});
    return list;
}

// The choice value is the size n itself, which stays within the row's kMinFftSize to kMaxFftSize
// range.
ChoiceList FftSizeChoices(const WindowSettings&) {
    ChoiceList list;
    for (int n : kFftSizes) list.push_back({QString::number(n), double(n)});
    return list;
}

// The option's name ("blackman-harris") written as the other choices are:
// "Blackman-Harris".
ChoiceList WindowChoices(const WindowSettings&) {
    // Walks the window kinds by their integer values, and the choice value w is that integer, as
    // the window row stores it.
    ChoiceList list;
    for (int w = 0; w <= kLastWindow; ++w) {
        const std::string_view name = frequency::WindowName(frequency::WindowKind(w));
        QString shown = QString::fromUtf8(name.data(), qsizetype(name.size()));
        // Upper-cases the first character and each character after a hyphen. For example,
        // "flat-top" becomes "Flat-Top", while the characters inside each word keep their case.
        for (int i = 0; i < shown.size(); ++i)
            if (i == 0 || shown[i - 1] == QLatin1Char('-')) shown[i] = shown[i].toUpper();
        list.push_back({shown, double(w)});
    }
    return list;
}

// The level scale: dB (0), linear (1) or density (2), kept as two switches.
constexpr Access kScale = {
    [](const WindowSettings& s) { return !s.db ? 1.0 : s.density ? 2.0 : 0.0; },
    [](WindowSettings& s, double v) {
        // The getter maps !db to 1 before it looks at density, so linear reads as 1 whatever
        // density holds. Setting 0 or 2 turns dB on, and setting 1 turns it off.
        s.db = v != 1;
        // Density is on only for choice 2, so choosing dB or linear also clears it. This keeps the
        // pair within the three states the getter can read back.
        s.density = v == 2;
    },
    Stored::No};

// The trigger level is stored in full-scale units (row range -1 to 1) but is typed in the source
// channel's shown unit. The last field, scale, appears to be the factor from stored to shown, as
// SweepShape's 1e3 turns seconds into ms. Example: 2 V at full scale with a ×10 probe gives scale
// 20, so the range is -20 to 20 with a step of 0.2, 2 decimals and " V".
NumberShape TriggerLevelShape(const WindowSettings& s) {
    // Clamped to 0 or 1 so that an out-of-range stored source still indexes one of the two
    // channels.
    const int src = std::clamp(s.triggerSource, 0, 1);
    const double scale = ShownScale(s, src);
    return {-scale, scale, scale / 100, scale >= 10 ? 2 : 3,
            s.voltsAtFullScale[src] > 0 ? QStringLiteral(" V") : QStringLiteral(" FS"), scale};
}

// The level cursors measure the trigger source's channel: with a new source
// they stay where they are on the screen, read in its scale.
void KeepLevelCursorsOnScreen(const WindowSettings& before, WindowSettings& s) {
    // Runs only when the trigger source changes; any other change leaves the level cursors as they
    // are.
    if (s.triggerSource == before.triggerSource) return;
    const int from = std::clamp(before.triggerSource, 0, 1), to = std::clamp(s.triggerSource, 0, 1);
    // Converts each cursor level into divisions on the screen using the old channel's scale and
    // position, then reads those divisions in the new channel's scale. Example: the old channel
    // has 0.2 per division and position 1, so v = 0.4 sits at 3 divisions. The new channel has 0.5
    // per division and position -1, so the cursor becomes (3 + 1) × 0.5 = 2.
    for (double& v : s.cursorV) {
        const double divisions = v / kUnitsPerDiv[s.unitsIndex[from]] + s.position[from];
        v = (divisions - s.position[to]) * kUnitsPerDiv[s.unitsIndex[to]];
    }
}

// ---- Span and zoom typed ------------------------------------------------------
// The spectrum's span by its centre and width, and the scope's time zoom by
// its ends: shown as they are (the whole band, the whole sweep, where no
// zoom is kept), typed into the kept ends (analyzer/SpectrumSpan.h).

double RateOf(const WindowSettings& s) { return MeasuringFormat(s).rate; }

// The getter reads the centre of the span currently shown, which is the whole band when no span is
// kept. The setter recentres that shown span by WithCentre, within the full band for the current
// rate and axis kind, and stores the result through WithSpan.
constexpr Access kSpanCentre = {
    [](const WindowSettings& s) { return CentreOf(ShownSpan(s, RateOf(s))); },
    [](WindowSettings& s, double v) {
        // The rate is read once, so the shown span, the full band and the stored span are all
        // computed at the same rate.
        const double rate = RateOf(s);
        s = WithSpan(s, WithCentre(ShownSpan(s, rate), v, FullSpan(rate, s.logFrequency)), rate);
    },
    Stored::No};
constexpr Access kSpanWidth = {
    [](const WindowSettings& s) {
        // The width is plain hertz, hi minus lo, even on a logarithmic axis.
        const Span span = ShownSpan(s, RateOf(s));
        return span.hi - span.lo;
    },
    [](WindowSettings& s, double v) {
        const double rate = RateOf(s);
        // Changes only the width around the shown span's centre, bounded by the full band, and
        // writes the result back through WithSpan.
        s = WithSpan(s, WithWidth(ShownSpan(s, rate), v, FullSpan(rate, s.logFrequency)), rate);
    },
    Stored::No};

// Typed centres and widths are bounded by the full band at the current rate, with a step of 100
// Hz, one decimal and no conversion factor.
NumberShape BandShape(const WindowSettings& s) {
    const Span full = FullSpan(RateOf(s), s.logFrequency);
    return {full.lo, full.hi, 100, 1, QStringLiteral(" Hz"), 1};
}

// The sweep, in seconds, is shown in milliseconds. The step is a tenth of the sweep's length.
// Example: a sweep from -5 ms to 5 ms gives a range of -5 to 5 and a step of (0.01 s × 100) = 1
// ms.
NumberShape SweepShape(const WindowSettings& s) {
    const Span sweep = SweepOf(s);
    return {sweep.lo * 1e3, sweep.hi * 1e3, (sweep.hi - sweep.lo) * 1e2, 3, QStringLiteral(" ms"), 1e3};
}

constexpr Access kZoomFrom = {
    [](const WindowSettings& s) { return ShownTime(s).lo; },
    [](WindowSettings& s, double v) {
        // Typing a new start keeps the current end, unless that end would leave less than
        // MinTimeSpan; in that case the end is pushed to start plus MinTimeSpan.
        const Span view = ShownTime(s);
        s = WithTimeZoom(s, {v, std::max(view.hi, v + MinTimeSpan(SweepOf(s)))});
    },
    Stored::No};
constexpr Access kZoomTo = {
    [](const WindowSettings& s) { return ShownTime(s).hi; },
    [](WindowSettings& s, double v) {
        // Mirrors kZoomFrom. The start stays put unless it lies closer than MinTimeSpan before the
        // new end; in that case it is pulled back to end minus MinTimeSpan.
        const Span view = ShownTime(s);
        s = WithTimeZoom(s, {std::min(view.lo, v - MinTimeSpan(SweepOf(s))), v});
    },
    Stored::No};

// A new time base starts with its whole sweep; a new level range shows all of it.
void ClearTimeZoom(const WindowSettings&, WindowSettings& s) { s = WithTimeZoom(s, SweepOf(s)); }
// Resets the kept level zoom to an empty span. It follows a change of dbRange, so the new range is
// shown whole.
void ClearLevelZoom(const WindowSettings&, WindowSettings& s) { s = WithLevelZoom(s, {}); }

// Averaging is 0 for off, 1 for exponential and 2 for over N. These two tests enable the N row and
// the time-constant row, respectively.
bool AveragingOverN(const WindowSettings& s) { return s.averaging == 2; }
bool AveragingExponential(const WindowSettings& s) { return s.averaging == 1; }

using C = Control;
using W = WindowSettings;

// Every setting once. The panel shows the rows with a control in this order,
// a box per group.
const SettingRow kRows[] = {
    {.key = "formatRate", .field = Member<&W::formatRate>(), .hi = kHighestFormatRate, .control = C::Choice,
     .group = "Format", .label = "Rate:",
     .tip = "Sample rate the analyzer measures at while its window is open; the device's own is never resampled "
            "by the server",
     .choices = FormatRateChoices},
    {.key = "formatSample", .field = Member<&W::formatSample>(), .hi = kHighestFormatSample, .control = C::Choice,
     .group = "Format", .label = "Samples:", .tip = "Sample format the analyzer measures in while its window is open",
     .choices = FormatSampleChoices},
    {.key = "formatChannels", .field = Member<&W::formatChannels>(), .hi = 2, .control = C::Choice,
     .group = "Format", .label = "Channels:", .tip = "Channels the analyzer measures while its window is open",
     .choices = FormatChannelChoices},

    {.key = "timeIndex", .field = Member<&W::timeIndex>(), .hi = kLastTime, .def = 6, .control = C::Choice,
     .group = "Scope", .label = "Time:", .tip = "Time per horizontal division of the scope", .choices = TimeChoices,
     .follow = ClearTimeZoom},
    {.key = "timeFrom", .field = kZoomFrom, .lo = -100, .hi = 100, .control = C::Number, .group = "Scope",
     .label = "Zoom from:",
     .tip = "The scope's time zoom: where the view starts, from the trigger point. The wheel over the scope zooms "
            "around the pointer, Shift and a drag (or the right button) zooms to a box, Scope > Full Sweep shows all",
     .special = "sweep start", .shape = SweepShape},
    {.key = "timeTo", .field = kZoomTo, .lo = -100, .hi = 100, .control = C::Number, .group = "Scope",
     .label = "to:", .tip = "The scope's time zoom: where the view ends, from the trigger point", .shape = SweepShape},
    {.key = "showLeft", .field = Element<&W::show, 0>(), .def = 1, .control = C::Check, .group = "Scope",
     .label = "Left", .tip = "Show the left channel"},
    {.key = "unitsIndexLeft", .field = Element<&W::unitsIndex, 0>(), .hi = kLastUnits, .def = 10,
     .control = C::Choice, .group = "Scope", .tip = "Level per vertical division of the left channel",
     .choices = UnitsChoices<0>},
    {.key = "positionLeft", .field = Element<&W::position, 0>(), .lo = -4, .hi = 4, .control = C::Number,
     .group = "Scope", .label = "Position:", .tip = "Divisions the left channel's zero line sits above the centre",
     .step = 0.1, .suffix = " div"},
    {.key = "showRight", .field = Element<&W::show, 1>(), .def = 1, .control = C::Check, .group = "Scope",
     .label = "Right", .tip = "Show the right channel"},
    {.key = "unitsIndexRight", .field = Element<&W::unitsIndex, 1>(), .hi = kLastUnits, .def = 10,
     .control = C::Choice, .group = "Scope", .tip = "Level per vertical division of the right channel",
     .choices = UnitsChoices<1>},
    {.key = "positionRight", .field = Element<&W::position, 1>(), .lo = -4, .hi = 4, .control = C::Number,
     .group = "Scope", .label = "Position:", .tip = "Divisions the right channel's zero line sits above the centre",
     .step = 0.1, .suffix = " div"},
    {.key = "timeCursors", .field = Member<&W::timeCursors>(), .control = C::Check, .group = "Scope",
     .label = "Time cursors", .tip = "Two vertical cursors; the time between them is shown above the scope"},
    {.key = "levelCursors", .field = Member<&W::levelCursors>(), .control = C::Check, .group = "Scope",
     .label = "Level cursors",
     .tip = "Two horizontal cursors on the trigger source's channel; the level between them is shown above the scope"},
    {.key = "scopeMarkers", .field = Member<&W::scopeMarkers>(), .control = C::Check, .group = "Scope",
     .label = "Markers", .tip = "Two markers on a channel's trace reading its level; dragged near a crest or a trough "
                                "they snap to it. Their times, levels and differences are shown in the scope"},
    {.key = "markerChannel", .field = Member<&W::markerChannel>(), .hi = 1, .control = C::Choice, .group = "Scope",
     .label = "Markers on:", .tip = "The channel whose trace the markers read",
     .choices = [](const W&) { return Named({"Left", "Right"}); }},
    {.key = "persistence", .field = Member<&W::persistence>(), .hi = 2, .control = C::Choice, .group = "Scope",
     .label = "Persistence:",
     .tip = "Earlier sweeps stay on the scope under the live traces: fading, or until cleared",
     .choices = [](const W&) { return Named({"Off", "Fading", "Infinite"}); }},
    {.key = "persistenceSweeps", .field = Member<&W::persistenceSweeps>(), .lo = 1, .hi = 1000, .def = 10,
     .control = C::Integer, .group = "Scope", .label = "Fade over:",
     .tip = "A sweep dims by a factor e (to 37 %) over this many sweeps after it", .suffix = " sweeps",
     .enabled = [](const W& s) { return s.persistence == 1; }},
    {.key = "xy", .field = Member<&W::xy>(), .control = C::Check, .group = "Scope", .label = "XY (left against right)",
     .tip = "Draws the left channel across and the right one up (a Lissajous figure), with their phase difference "
            "and correlation"},
    {.key = "xyView", .field = Member<&W::xyView>(), .hi = 1, .control = C::Choice, .group = "Scope",
     .label = "XY view:",
     .tip = "Lissajous: left across, right up. Goniometer: the stereo image, mid (L+R)/\u221a2 up and side "
            "(L\u2212R)/\u221a2 across, both on the left channel's scale, so a mono signal stands upright and one "
            "out of phase lies flat",
     .choices = [](const W&) { return Named({"Lissajous", "Goniometer"}); },
     .enabled = [](const W& s) { return s.xy; }},
    {.key = "math", .field = Member<&W::math>(), .hi = 5, .control = C::Choice, .group = "Scope", .label = "Math:",
     .tip = "An extra trace of the two channels sample by sample (A left, B right), on the left channel's scale",
     .choices = [](const W&) {
         // The position of each name is the stored math value, so the six names fill the row's
         // range of 0 to 5 and "None" is 0.
         return Named({"None", "A+B", "A\u2212B", "\u2212A", "\u2212B", "A\u00d7B"});
     }},

    {.key = "triggerMode", .field = Member<&W::triggerMode>(), .hi = 2, .control = C::Choice, .group = "Trigger",
     .label = "Mode:",
     .tip = "Auto: a trace even without a trigger; Normal: only triggered traces; Single: one triggered trace",
     .choices = [](const W&) { return Named({"Auto", "Normal", "Single"}); }},
    {.key = "triggerSource", .field = Member<&W::triggerSource>(), .hi = 1, .control = C::Choice,
     .group = "Trigger", .label = "Source:", .tip = "The channel whose edges trigger the scope",
     .choices = [](const W&) { return Named({"Left", "Right"}); }, .follow = KeepLevelCursorsOnScreen},
    {.key = "triggerEdge", .field = Member<&W::triggerEdge>(), .hi = 1, .control = C::Choice, .group = "Trigger",
     .label = "Edge:", .tip = "Trigger on a rising or a falling edge through the level",
     .choices = [](const W&) { return Named({"Rising", "Falling"}); }},
    {.key = "triggerLevel", .field = Member<&W::triggerLevel>(), .lo = -1, .hi = 1, .control = C::Number,
     .group = "Trigger", .label = "Level:", .tip = "Trigger level, in the source channel's unit; Enter applies it",
     .shape = TriggerLevelShape},
    {.key = "preTrigger", .field = Member<&W::preTriggerPercent>(), .hi = 100, .def = 50, .control = C::Integer,
     .group = "Trigger", .label = "Pre-trigger:", .tip = "Part of the trace shown before the trigger point",
     .suffix = " %"},

    {.key = "fftSize", .field = Member<&W::fftSize>(), .lo = frequency::kMinFftSize, .hi = frequency::kMaxFftSize,
     .def = 8192, .control = C::Choice, .group = "Spectrum", .label = "Size:",
     .tip = "Samples per transform: more gives finer frequency steps and slower updates", .choices = FftSizeChoices},
    {.key = "window", .field = Member<&W::window>(), .hi = kLastWindow, .def = int(frequency::WindowKind::Hann),
     .control = C::Choice, .group = "Spectrum", .label = "Window:", .tip = "Window applied before the transform",
     .choices = WindowChoices},
    {.key = "overlap", .field = Member<&W::overlapIndex>(), .hi = int(std::size(kOverlaps)) - 1, .def = 1,
     .control = C::Choice, .group = "Spectrum", .label = "Overlap:", .tip = "How much consecutive transforms overlap",
     .choices = [](const W&) { return Named({"0 %", "50 %", "75 %"}); }},
    {.key = "scale", .field = kScale, .control = C::Choice, .group = "Spectrum", .label = "Scale:",
     .tip = "Level scale of the spectrum: dB or linear amplitude",
     .choices = [](const W&) { return Named({"dB", "Linear", "dB/Hz (density)"}); }},
    {.key = "dbRange", .field = Member<&W::dbRange>(), .lo = 40, .hi = 200, .def = 140, .control = C::Number,
     .group = "Spectrum", .label = "Range:", .tip = "Decibels the level axis spans below its top", .decimals = 0,
     .step = 10, .suffix = " dB", .follow = ClearLevelZoom},
    {.key = "logFrequency", .field = Member<&W::logFrequency>(), .def = 1, .control = C::Choice, .group = "Spectrum",
     .label = "Frequency:", .tip = "Frequency axis: logarithmic or linear",
     .choices = [](const W&) { return ChoiceList{{QStringLiteral("Logarithmic"), 1}, {QStringLiteral("Linear"), 0}}; }},
    {.key = "spanLoHz", .field = Member<&W::spanLoHz>(), .hi = 1e6, .control = C::Number, .group = "Spectrum",
     .label = "From:", .tip = "The frequency axis's lower end; the wheel over the spectrum zooms around the pointer",
     .decimals = 1, .step = 10, .suffix = " Hz", .special = "lowest"},
    {.key = "spanHiHz", .field = Member<&W::spanHiHz>(), .hi = 1e6, .control = C::Number, .group = "Spectrum",
     .label = "To:", .tip = "The frequency axis's upper end; Spectrum > Full Span shows the whole band again",
     .decimals = 1, .step = 100, .suffix = " Hz", .special = "highest"},
    {.key = "spanCentre", .field = kSpanCentre, .hi = 1e6, .control = C::Number, .group = "Spectrum",
     .label = "Centre:", .tip = "The frequency axis's centre (the middle of its ends in hertz); the span stays as "
                                "wide where it fits", .shape = BandShape},
    {.key = "spanWidth", .field = kSpanWidth, .hi = 1e6, .control = C::Number, .group = "Spectrum", .label = "Span:",
     .tip = "The frequency axis's width round its centre; Shift and a drag over the spectrum (or the right button) "
            "sets the span, and the level range, to a box",
     .shape = BandShape},
    {.key = "averaging", .field = Member<&W::averaging>(), .hi = 2, .control = C::Choice, .group = "Spectrum",
     .label = "Averaging:", .tip = "Averaging of consecutive spectra",
     .choices = [](const W&) { return Named({"Off", "Exponential", "Over N"}); }},
    {.key = "averageCount", .field = Member<&W::averageCount>(), .lo = 1, .hi = frequency::kMaxAverageCount,
     .def = 8, .control = C::Integer, .group = "Spectrum", .label = "N:", .tip = "Number of spectra averaged",
     .enabled = AveragingOverN},
    {.key = "timeConstant", .field = Member<&W::timeConstantS>(), .lo = 0.05, .hi = 60, .def = 1,
     .control = C::Number, .group = "Spectrum", .label = "Time constant:",
     .tip = "Time constant of the exponential average", .suffix = " s", .enabled = AveragingExponential},
    {.key = "peakHold", .field = Member<&W::peakHold>(), .control = C::Check, .group = "Spectrum",
     .label = "Peak hold", .tip = "Keep the highest level each frequency has reached"},

    {.key = "voltsAtFullScaleLeft", .field = Element<&W::voltsAtFullScale, 0>(), .hi = 1e4, .control = C::Number,
     .group = "Calibration", .label = "Left full scale:",
     .tip = "Volts at the left input's full scale; none shows full-scale units (FS)", .decimals = 4, .suffix = " V",
     .special = "none (FS)"},
    {.key = "probeLeft", .field = Element<&W::probeFactor, 0>(), .lo = 0.001, .hi = 1e4, .def = 1,
     .control = C::Number, .group = "Calibration", .label = "Probe:", .tip = "Probe or divider factor of the left input",
     .decimals = 3, .prefix = "\u00d7 "},
    {.key = "voltsAtFullScaleRight", .field = Element<&W::voltsAtFullScale, 1>(), .hi = 1e4, .control = C::Number,
     .group = "Calibration", .label = "Right full scale:",
     .tip = "Volts at the right input's full scale; none shows full-scale units (FS)", .decimals = 4, .suffix = " V",
     .special = "none (FS)"},
    {.key = "probeRight", .field = Element<&W::probeFactor, 1>(), .lo = 0.001, .hi = 1e4, .def = 1,
     .control = C::Number, .group = "Calibration", .label = "Probe:",
     .tip = "Probe or divider factor of the right input", .decimals = 3, .prefix = "\u00d7 "},

    {.key = "showScope", .field = Member<&W::showScope>(), .def = 1, .control = C::MenuCheck, .group = "View",
     .label = "&Scope"},
    {.key = "showSpectrum", .field = Member<&W::showSpectrum>(), .def = 1, .control = C::MenuCheck, .group = "View",
     .label = "S&pectrum"},
    {.key = "showTable", .field = Member<&W::showTable>(), .def = 1, .control = C::MenuCheck, .group = "View",
     .label = "&Measurements"},

    // The views window's: a line of controls above each of its views.
    {.key = "spectrogramTop", .field = Member<&W::spectrogramTopDb>(), .lo = -100, .hi = 20, .control = C::Number,
     .group = "Spectrogram", .label = "Top:", .tip = "Level at the top of the colour map", .decimals = 0, .step = 5,
     .suffix = " dBFS"},
    {.key = "spectrogramRange", .field = Member<&W::spectrogramRangeDb>(), .lo = 20, .hi = 200, .def = 120,
     .control = C::Number, .group = "Spectrogram", .label = "Range:",
     .tip = "Decibels from the top of the colour map to its floor", .decimals = 0, .step = 10, .suffix = " dB"},
    {.key = "spectrogramAxis", .field = Member<&W::spectrogramLogFrequency>(), .control = C::Choice,
     .group = "Spectrogram", .label = "Axis:", .tip = "Frequency axis: linear or logarithmic",
     .choices = [](const W&) { return Named({"Linear", "Logarithmic"}); }},
    {.key = "spectrogramHistory", .field = Member<&W::spectrogramHistoryS>(), .lo = 5, .hi = 120, .def = 30,
     .control = C::Integer, .group = "Spectrogram", .label = "History:", .tip = "Seconds of history across the plot",
     .suffix = " s"},
    {.key = "bandFraction", .field = Member<&W::bandFraction>(), .lo = 1, .hi = 24, .def = 3, .control = C::Choice,
     .group = "Bands", .label = "Bands:", .tip = "Width of the bands: a whole octave down to a 24th",
     .choices = [](const W&) {
         // The choice value is the fraction itself (1, 3, 6, 12 or 24), not an index, which keeps
         // it within the row's range of 1 to 24; the default of 3 is third octaves.
         ChoiceList list;
         // Each label reads "1/b octave", so a whole octave shows as "1/1 octave".
         for (int b : {1, 3, 6, 12, 24}) list.push_back({QStringLiteral("1/%1 octave").arg(b), double(b)});
         return list;
     }},
    {.key = "bandWeighting", .field = Member<&W::bandWeighting>(), .hi = 2, .control = C::Choice, .group = "Bands",
     .label = "Weighting:", .tip = "Frequency weighting of the band levels",
     .choices = [](const W&) { return Named({"Z", "A", "C"}); }},
    {.key = "bandTimeWeighting", .field = Member<&W::bandTimeWeighting>(), .hi = 1, .control = C::Choice,
     .group = "Bands", .label = "Time:", .tip = "Time weighting of the band levels",
     .choices = [](const W&) { return Named({"Fast (125 ms)", "Slow (1 s)"}); }},
    {.key = "meterBallistics", .field = Member<&W::meterBallistics>(), .hi = 1, .control = C::Choice,
     .group = "Meters", .label = "RMS:", .tip = "Ballistics of the RMS meters",
     .choices = [](const W&) { return Named({"Fast (125 ms)", "Slow (1 s)"}); }},

    // Set on the plots, or through the scale list above.
    {.key = "cursorT0", .field = Element<&W::cursorT, 0>(), .lo = -100, .hi = 100, .def = -2e-3},
    {.key = "cursorT1", .field = Element<&W::cursorT, 1>(), .lo = -100, .hi = 100, .def = 2e-3},
    {.key = "cursorV0", .field = Element<&W::cursorV, 0>(), .lo = -1e6, .hi = 1e6, .def = -0.25},
    {.key = "cursorV1", .field = Element<&W::cursorV, 1>(), .lo = -1e6, .hi = 1e6, .def = 0.25},
    {.key = "markerT0", .field = Element<&W::markerT, 0>(), .lo = -100, .hi = 100, .def = -1e-3},
    {.key = "markerT1", .field = Element<&W::markerT, 1>(), .lo = -100, .hi = 100, .def = 1e-3},
    {.key = "dbScale", .field = Member<&W::db>(), .def = 1},
    {.key = "levelTop", .field = Member<&W::levelTopDb>(), .lo = -400, .hi = 400},
    {.key = "levelBottom", .field = Member<&W::levelBottomDb>(), .lo = -400, .hi = 400},
    {.key = "zoomFrom", .field = Member<&W::zoomFromS>(), .lo = -100, .hi = 100},
    {.key = "zoomTo", .field = Member<&W::zoomToS>(), .lo = -100, .hi = 100},
    {.key = "densityScale", .field = Member<&W::density>()},
};

}  // namespace

// Other code indexes these tables with the stored timeIndex, unitsIndex and overlapIndex, so the
// spans must stay in the same order as the choice lists built from them.
std::span<const double> TimePerDivTable() { return kTimePerDiv; }
std::span<const double> UnitsPerDivTable() { return kUnitsPerDiv; }
std::span<const int> FftSizeTable() { return kFftSizes; }
std::span<const double> OverlapTable() { return kOverlaps; }

// The factor from full-scale units to the channel's shown unit. Example: 1.5 V at full scale with
// a ×10 probe gives 15 V. An uncalibrated channel (0 or less) gives 1, so values stay in FS.
double ShownScale(const WindowSettings& s, int c) {
    return s.voltsAtFullScale[c] > 0 ? s.voltsAtFullScale[c] * s.probeFactor[c] : 1.0;
}

// The rows' order is the panel's order, so SettingRows hands out the table itself.
std::span<const SettingRow> SettingRows() { return kRows; }

// Looks up a row by its storage key in the same table that loading and saving use.
const SettingRow* FindSettingRow(const char* key) { return FindRow(SettingRows(), key); }

// Every field starts at its row's def value, so a default is changed in the table and nowhere
// else.
WindowSettings::WindowSettings() { SetDefaults(SettingRows(), *this); }

// Replaces the whole object with the values LoadRows reads from the "Analyzer" group, row by row,
// so every field with a row is set by the load.
void WindowSettings::Load(QSettings& s) { *this = LoadRows(s, QStringLiteral("Analyzer"), SettingRows()); }

// Writes through the same rows and group that Load reads, so each row's key names the same value
// in both directions.
void WindowSettings::Save(QSettings& s) const { SaveRows(s, QStringLiteral("Analyzer"), SettingRows(), *this); }

}  // namespace analyzer
