// The step-control table and the one handler that serves it.
//
// A step of a ready control: mark the control used (touched flag), take the
// setting from the row's table at the position the control carried (a
// position outside the table keeps the setting), re-arm the display timer
// when the setting is its interval, make the setting's text and the axis
// readouts that follow it, show those fields in the form (one write, nothing
// read back), and redraw the row's panes. Before the form has given the
// control its range (ready flag 0) a step only redraws.
#include "scope/StepControls.h"

#include <array>
#include <iterator>

#include "frequency/FreqFormat.h"
#include "scope/FormTexts.h"
#include "scope/ModelFields.h"
#include "scope/ScopeState.h"
#include "timedomain/TimeTexts.h"

namespace steps {
namespace {

using M = ScopeModel;
using TS = timedomain::TimeSettings;
using FS = frequency::FreqSettings;

using fields::InFreq;
using fields::InTime;
using fields::Own;

// Positions lower .. lower + n - 1 standing for position + offset.
template <int n>
constexpr std::array<int, n> Linear(int lower, int offset) {
    // Entry i is lower + i + offset. Linear<101>(30, -50) gives -20 at index 0 and 80 at index
    // 100.
    std::array<int, n> a{};
    for (int i = 0; i < n; ++i) a[i] = lower + i + offset;
    return a;
}

// Display timer intervals in milliseconds. Sweep Period is the only row with armsTimer, so a step
// there re-arms timer 1 with the chosen entry; position 3 gives 500 ms.
constexpr int kSweepPeriods[] = {50, 100, 200, 500, 1000};
// Trigger levels by position for 8-bit and 16-bit samples. Position 5 gives 0 in both widths;
// position 7 gives 40 or 8000.
constexpr int kTriggerLevels8[] = {-100, -80, -60, -40, -20, 0, 20, 40, 60, 80, 100};
constexpr int kTriggerLevels16[] = {-20000, -16000, -12000, -8000, -4000, 0,
                                    4000,   8000,   12000,  16000,  20000};
// Time Y ranges for 8-bit and 16-bit samples. Position 2, the row's start, gives 50 or 10000, the
// same values OnSetFormat puts in m_timeYRangeValue for each width.
constexpr int kTimeYRanges8[] = {10, 20, 50, 100, 200};
constexpr int kTimeYRanges16[] = {2000, 5000, 10000, 20000, 40000};
constexpr int kTimeYShifts[] = {-40, -20, 0, 20, 40};
// Time X range: C (logical units per point) and d (samples per point).
constexpr int kTimeXDiv[] = {1, 1, 1, 1, 2, 5, 10};
// Read at the same position as kTimeXDiv: the Div entry goes to m_timeXRangeDiv and this one,
// through setting2 and values2, to m_timeXRangeMul. Position 0 gives Div 1 and Mul 10.
constexpr int kTimeXMul[] = {10, 5, 2, 1, 1, 1, 1};
// Texts of the Time X range edit by position, written as they stand because the row's textWidth is
// 0.
constexpr const char* kTimeXNames[] = {"x1/10", "x1/5", "x1/2", "  x1", "  x2", "  x5", "  x10"};
constexpr auto kTimeXDelays = [] {  // 10 points per step
    std::array<int, 21> a{};
    for (int i = 0; i < 21; ++i) a[i] = 10 * i;
    return a;
}();
constexpr auto kTimeLevelCursors = Linear<101>(0, -50);  // 0 .. 100: position - 50
constexpr auto kTimeCursors = Linear<361>(0, 0);         // 0 .. 360: the position

// Frequency Y ranges; the start position 2 gives 20 or 5000, the values OnSetFormat sets for each
// width.
constexpr int kFreqYRanges8[] = {5, 10, 20, 50, 100};
constexpr int kFreqYRanges16[] = {1000, 2000, 5000, 10000, 20000};
constexpr int kFreqYShifts[] = {-60, -40, -20, 0, 20};
// Zoom factors, with their names in kFreqXNames at the same positions. The row shows the name, not
// the number, because its textWidth is 0.
constexpr int kFreqXZooms[] = {1, 2, 5, 10};
constexpr const char* kFreqXNames[] = {" x1", " x2", " x5", "x10"};
// Shift in spectrum elements: twice the position up to 17, then 36, 36, 38.
// Position 18 shares 36 with position 19 so the scale stays monotonic.
constexpr int kFreqXShifts[] = {0,  2,  4,  6,  8,  10, 12, 14, 16, 18, 20,
                                22, 24, 26, 28, 30, 32, 34, 36, 36, 38};
// Keeps 21 entries for positions 0 to 20. With one entry fewer, position 20 would fall outside the
// table and keep the old shift.
static_assert(std::size(kFreqXShifts) == 21);
// Positions 30 to 130 of both frequency level cursor rows, which set first = 30. Position 30 reads
// index 0 and gives -20; the start position 50 gives 0.
constexpr auto kFreqLevelCursors = Linear<101>(30, -50);  // 30 .. 130: position - 50
constexpr auto kFreqCursors = Linear<257>(0, 0);          // 0 .. 256: the position

// One row per up-down. setting, setting2 and touched are called with the model and return a
// reference to the field they name, and position names the member that stores the raw position.
// redraws picks the panes to redraw, readouts the axis texts to rewrite, and values16, where
// given, replaces values8 for 16-bit samples.
const StepRow kRows[] = {
    {.spin = ctl::SweepPeriod, .buddy = ctl::SweepPeriodPos, .text = ctl::SweepPeriodText,
     .textMember = &FormTexts::m_sweepPeriodText, .lower = 0, .upper = 4, .start = 2,
     .values8 = kSweepPeriods, .setting = &Own<&M::m_sweepPeriodMs>, .textWidth = 5,
     .redraws = kRedrawTime | kRedrawFreq, .armsTimer = true, .position = &M::m_sweepPeriodPos,
     .positionAt = 36, .textAt = 35},
    {.spin = ctl::Trigger, .buddy = ctl::TriggerPos, .text = ctl::TriggerText,
     .textMember = &FormTexts::m_triggerText, .lower = 0, .upper = 10, .start = 5, .values8 = kTriggerLevels8,
     .values16 = kTriggerLevels16, .setting = &Own<&M::m_triggerLevel>, .redraws = kRedrawTime | kRedrawFreq,
     .position = &M::m_triggerPos, .positionAt = 0, .textAt = 1},
    {.spin = ctl::TimeYRange, .buddy = ctl::TimeYRangePos, .text = ctl::TimeYRangeText,
     .textMember = &FormTexts::m_timeYRangeText, .lower = 0, .upper = 4, .start = 2, .values8 = kTimeYRanges8,
     .values16 = kTimeYRanges16, .setting = &InTime<&TS::m_timeYRangeValue>, .readouts = Readouts::TimeY,
     .redraws = kRedrawTime, .touched = &InTime<&TS::m_timeYRangeTouched>, .position = &M::m_timeYRangePos,
     .positionAt = 2, .textAt = 3},
    {.spin = ctl::TimeXRange, .buddy = ctl::TimeXRangePos, .text = ctl::TimeXRangeText,
     .textMember = &FormTexts::m_timeXRangeText, .lower = 0, .upper = 6, .start = 3, .values8 = kTimeXDiv,
     .setting = &InTime<&TS::m_timeXRangeDiv>, .setting2 = &InTime<&TS::m_timeXRangeMul>, .values2 = kTimeXMul, .textWidth = 0,
     .names = kTimeXNames, .readouts = Readouts::TimeX, .redraws = kRedrawTime,
     .touched = &InTime<&TS::m_timeXRangeTouched>, .position = &M::m_timeXRangePos, .positionAt = 5, .textAt = 4},
    {.spin = ctl::TimeXDelay, .buddy = ctl::TimeXDelayPos, .text = ctl::TimeXDelayText,
     .textMember = &FormTexts::m_timeXDelayText, .lower = 0, .upper = 20, .start = 0, .values8 = kTimeXDelays,
     .setting = &InTime<&TS::m_timeXDelay>, .redraws = kRedrawTime, .position = &M::m_timeXDelayPos,
     .positionAt = 8, .textAt = 7},
    {.spin = ctl::TimeYShift, .buddy = ctl::TimeYShiftPos, .text = ctl::TimeYShiftText,
     .textMember = &FormTexts::m_timeYShiftText, .lower = 0, .upper = 4, .start = 2, .values8 = kTimeYShifts,
     .setting = &InTime<&TS::m_timeYShift>, .readouts = Readouts::TimeY, .redraws = kRedrawTime,
     .touched = &InTime<&TS::m_timeYShiftTouched>, .position = &M::m_timeYShiftPos, .positionAt = 9, .textAt = 10},
    {.spin = ctl::TimeCursor1X, .buddy = ctl::TimeCursor1XPos, .text = ctl::TimeCursor1XText,
     .textMember = &FormTexts::m_timeCursor1XText, .lower = 0, .upper = 360, .start = 0,
     .values8 = kTimeCursors, .setting = &InTime<&TS::m_timeCursor1X>, .redraws = kRedrawTime,
     .touched = &InTime<&TS::m_timeCursor1XTouched>, .position = &M::m_timeCursor1XPos,
     .positionAt = 15, .textAt = 14},
    {.spin = ctl::TimeCursor2X, .buddy = ctl::TimeCursor2XPos, .text = ctl::TimeCursor2XText,
     .textMember = &FormTexts::m_timeCursor2XText, .lower = 0, .upper = 360, .start = 0,
     .values8 = kTimeCursors, .setting = &InTime<&TS::m_timeCursor2X>, .redraws = kRedrawTime,
     .touched = &InTime<&TS::m_timeCursor2XTouched>, .position = &M::m_timeCursor2XPos,
     .positionAt = 18, .textAt = 17},
    {.spin = ctl::TimeCursor1Y, .buddy = ctl::TimeCursor1YPos, .text = ctl::TimeCursor1YText,
     .textMember = &FormTexts::m_timeCursor1YText, .lower = 0, .upper = 100, .start = 50,
     .values8 = kTimeLevelCursors, .setting = &InTime<&TS::m_timeCursor1Y>, .redraws = kRedrawTime,
     .touched = &InTime<&TS::m_timeCursor1YTouched>, .position = &M::m_timeCursor1YPos,
     .positionAt = 12, .textAt = 11},
    {.spin = ctl::TimeCursor2Y, .buddy = ctl::TimeCursor2YPos, .text = ctl::TimeCursor2YText,
     .textMember = &FormTexts::m_timeCursor2YText, .lower = 0, .upper = 100, .start = 50,
     .values8 = kTimeLevelCursors, .setting = &InTime<&TS::m_timeCursor2Y>, .redraws = kRedrawTime,
     .touched = &InTime<&TS::m_timeCursor2YTouched>, .position = &M::m_timeCursor2YPos,
     .positionAt = 16, .textAt = 13},
    {.spin = ctl::FreqYRange, .buddy = ctl::FreqYRangePos, .text = ctl::FreqYRangeText,
     .textMember = &FormTexts::m_freqYRangeText, .lower = 0, .upper = 4, .start = 2, .values8 = kFreqYRanges8,
     .values16 = kFreqYRanges16, .setting = &InFreq<&FS::m_freqYRangeValue>, .readouts = Readouts::FreqYWhole,
     .redraws = kRedrawFreq, .touched = &InFreq<&FS::m_freqYRangeTouched>, .position = &M::m_freqYRangePos,
     .positionAt = 20, .textAt = 19},
    {.spin = ctl::FreqYShift, .buddy = ctl::FreqYShiftPos, .text = ctl::FreqYShiftText,
     .textMember = &FormTexts::m_freqYShiftText, .lower = 0, .upper = 4, .start = 3, .values8 = kFreqYShifts,
     .setting = &InFreq<&FS::m_freqYShift>, .readouts = Readouts::FreqYDecimals, .redraws = kRedrawFreq,
     .touched = &InFreq<&FS::m_freqYShiftTouched>, .position = &M::m_freqYShiftPos, .positionAt = 22, .textAt = 21},
    {.spin = ctl::FreqXRange, .buddy = ctl::FreqXRangePos, .text = ctl::FreqXRangeText,
     .textMember = &FormTexts::m_freqXRangeText, .lower = 0, .upper = 3, .start = 0, .values8 = kFreqXZooms,
     .setting = &InFreq<&FS::m_freqXZoom>, .textWidth = 0, .names = kFreqXNames, .readouts = Readouts::FreqX,
     .redraws = kRedrawFreq, .touched = &InFreq<&FS::m_freqXRangeTouched>, .position = &M::m_freqXRangePos,
     .positionAt = 24, .textAt = 23},
    {.spin = ctl::FreqXShift, .buddy = ctl::FreqXShiftPos, .text = ctl::FreqXShiftText,
     .textMember = &FormTexts::m_freqXShiftText, .lower = 0, .upper = 20, .start = 0, .values8 = kFreqXShifts,
     .setting = &InFreq<&FS::m_freqXShift>, .readouts = Readouts::FreqX, .redraws = kRedrawFreq,
     .touched = &InFreq<&FS::m_freqXShiftTouched>, .position = &M::m_freqXShiftPos, .positionAt = 26, .textAt = 25},
    {.spin = ctl::FreqCursor1Y, .buddy = ctl::FreqCursor1YPos, .text = ctl::FreqCursor1YText,
     .textMember = &FormTexts::m_freqCursor1YText, .lower = 30, .upper = 130, .start = 50, .first = 30,
     .values8 = kFreqLevelCursors, .setting = &InFreq<&FS::m_freqCursor1Y>, .redraws = kRedrawFreq,
     .touched = &InFreq<&FS::m_freqCursor1YTouched>, .position = &M::m_freqCursor1YPos,
     .positionAt = 28, .textAt = 27},
    {.spin = ctl::FreqCursor2Y, .buddy = ctl::FreqCursor2YPos, .text = ctl::FreqCursor2YText,
     .textMember = &FormTexts::m_freqCursor2YText, .lower = 30, .upper = 130, .start = 50, .first = 30,
     .values8 = kFreqLevelCursors, .setting = &InFreq<&FS::m_freqCursor2Y>, .redraws = kRedrawFreq,
     .touched = &InFreq<&FS::m_freqCursor2YTouched>, .position = &M::m_freqCursor2YPos,
     .positionAt = 30, .textAt = 29},
    {.spin = ctl::FreqCursor1X, .buddy = ctl::FreqCursor1XPos, .text = ctl::FreqCursor1XText,
     .textMember = &FormTexts::m_freqCursor1XText, .lower = 0, .upper = 256, .start = 0,
     .values8 = kFreqCursors, .setting = &InFreq<&FS::m_freqCursor1X>, .redraws = kRedrawFreq,
     .touched = &InFreq<&FS::m_freqCursor1XTouched>, .position = &M::m_freqCursor1XPos,
     .positionAt = 32, .textAt = 31},
    {.spin = ctl::FreqCursor2X, .buddy = ctl::FreqCursor2XPos, .text = ctl::FreqCursor2XText,
     .textMember = &FormTexts::m_freqCursor2XText, .lower = 0, .upper = 256, .start = 0,
     .values8 = kFreqCursors, .setting = &InFreq<&FS::m_freqCursor2X>, .redraws = kRedrawFreq,
     .touched = &InFreq<&FS::m_freqCursor2XTouched>, .position = &M::m_freqCursor2XPos,
     .positionAt = 34, .textAt = 33},
};
// OnStepControl indexes m_stepReady with RowIndex, so the table must have exactly one row per
// ready flag of the model.
static_assert(std::size(kRows) == ScopeModel::kStepControls);

// The index of `pos` into a table of `n` entries starting at `first`.
std::optional<size_t> Index(int pos, int first, size_t n) {
    // With first 30 and n 101, position 130 gives index 100 and position 131 is rejected. An empty
    // table rejects every position.
    if (pos < first || pos - first >= static_cast<int>(n)) return std::nullopt;
    return static_cast<size_t>(pos - first);
}

}  // namespace

std::optional<int> StepRow::Value(int pos, bool sixteenBit) const {
    // The index is checked against values8 only, and a 16-bit table is read at that same index, so
    // values16 must be at least as long as values8.
    const auto i = Index(pos, first, values8.size());
    if (!i) return std::nullopt;
    return sixteenBit && !values16.empty() ? values16[*i] : values8[*i];
}

std::optional<int> StepRow::Value2(int pos) const {
    // Only the Time X range row has values2; for every other row the empty table makes this return
    // nothing.
    const auto i = Index(pos, first, values2.size());
    if (!i) return std::nullopt;
    return values2[*i];
}

std::optional<const char*> StepRow::Name(int pos) const {
    // Rows without names get nothing back here, so when their textWidth is not positive
    // OnStepControl writes no text for them.
    const auto i = Index(pos, first, names.size());
    if (!i) return std::nullopt;
    return names[*i];
}

std::span<const StepRow> Rows() { return kRows; }

// Linear search in which the first row with this spin wins. An unknown id gives nullptr, and
// OnStepControl then does nothing.
const StepRow* RowOfSpin(int spinId) {
    for (const StepRow& r : kRows)
        if (r.spin == spinId) return &r;
    return nullptr;
}

// Pointer difference into kRows. The row must be an element of that table, such as one returned by
// RowOfSpin or Rows.
size_t RowIndex(const StepRow& row) { return static_cast<size_t>(&row - kRows); }

const StepRow* RowOfBuddy(int buddyId) {
    for (const StepRow& r : kRows)
        if (r.buddy == buddyId) return &r;
    return nullptr;
}

const StepRow* RowOfText(int textId) {
    for (const StepRow& r : kRows)
        if (r.text == textId) return &r;
    return nullptr;
}

}  // namespace steps

namespace {

// The top and bottom values of the time pane for readouts 1088, 1089.
void WriteTimeYAxisTexts(ScopeState& s) {
    // Both texts depend on range and shift. They are rewritten after a step of either control, and
    // after a format change once either control was used.
    s.Port().SetText(ctl::TimeAxisTop,
              timetext::PrintfInt("%5d", timetext::TopValue(s.m_model.m_time.m_timeYRangeValue, s.m_model.m_time.m_timeYShift)));
    s.Port().SetText(ctl::TimeAxisBottom,
              timetext::PrintfInt("%5d", timetext::BottomValue(s.m_model.m_time.m_timeYRangeValue, s.m_model.m_time.m_timeYShift)));
}

// The full-width time for readout 1087.
void WriteTimeXAxisText(ScopeState& s) {
    // The width in milliseconds depends on the sample rate as well as on Mul and Div, so a format
    // change rewrites it.
    s.Port().SetText(ctl::TimeAxisRight,
              timetext::MsText(timetext::FullWidthMs(s.m_model.m_signal.m_sampleRate, s.m_model.m_time.m_timeXRangeMul, s.m_model.m_time.m_timeXRangeDiv),
                               " ms"));
}

// Frequencies at the frequency pane's right and left edges, " Hz" appended.
void WriteFreqXAxisTexts(ScopeState& s) {
    using frequency::FixedText;
    // The right edge is computed first because the left edge is derived from it, the zoom and the
    // sample rate.
    const double right = frequency::RightEdgeHz(s.m_model.m_freq.m_freqXZoom, s.m_model.m_freq.m_freqXShift, s.m_model.m_signal.m_sampleRate);
    s.Port().SetText(ctl::FreqAxisRight, FixedText(6, 0, right) + QStringLiteral(" Hz"));
    const double left = frequency::LeftEdgeHz(right, s.m_model.m_freq.m_freqXZoom, s.m_model.m_signal.m_sampleRate);
    s.Port().SetText(ctl::FreqAxisLeft, FixedText(6, 0, left) + QStringLiteral(" Hz"));
}

// Amplitudes at the frequency pane's top and bottom edges: truncated
// integers after a Y-Rng change, two decimals after a Y-Shift change.
void WriteFreqYAxisTexts(ScopeState& s, bool decimals) {
    using frequency::FixedText;
    const int range = s.m_model.m_freq.m_freqYRangeValue;
    const double top = frequency::TopValue(s.m_model.m_freq.m_freqYShift, range);
    if (decimals) {
        s.Port().SetText(ctl::FreqAxisTop, FixedText(5, 2, top));
        s.Port().SetText(ctl::FreqAxisBottom, FixedText(5, 2, top - range));
    } else {
        s.Port().SetText(ctl::FreqAxisTop, frequency::PaddedInt(5, frequency::TruncToInt(top)));
        s.Port().SetText(ctl::FreqAxisBottom, frequency::PaddedInt(5, frequency::TruncToInt(top - range)));
    }
    // Records which format was written, so UpdateFreqReadoutsForFormat repeats that format after a
    // format change.
    s.m_model.m_freqYAxisDecimals = decimals ? 1 : 0;
}

// Writes the readouts `which` names and returns the ids of their edits.
std::span<const int> WriteReadouts(ScopeState& s, steps::Readouts which) {
    using steps::Readouts;
    // Static, so the returned spans stay valid after the call. Each holds at most two ids, the
    // room OnStepControl leaves for readouts.
    static constexpr int kTimeY[] = {ctl::TimeAxisTop, ctl::TimeAxisBottom};
    static constexpr int kTimeX[] = {ctl::TimeAxisRight};
    static constexpr int kFreqY[] = {ctl::FreqAxisTop, ctl::FreqAxisBottom};
    static constexpr int kFreqX[] = {ctl::FreqAxisRight, ctl::FreqAxisLeft};
    switch (which) {
    case Readouts::None: return {};
    case Readouts::TimeY: WriteTimeYAxisTexts(s); return kTimeY;
    case Readouts::TimeX: WriteTimeXAxisText(s); return kTimeX;
    case Readouts::FreqYWhole: WriteFreqYAxisTexts(s, false); return kFreqY;
    case Readouts::FreqYDecimals: WriteFreqYAxisTexts(s, true); return kFreqY;
    case Readouts::FreqX: WriteFreqXAxisTexts(s); return kFreqX;
    }
    return {};
}

}  // namespace

void ScopeState::OnStepControl(int spinId, int pos) {
    // A spin with no row in the table is ignored: no state changes and nothing redraws.
    const steps::StepRow* row = steps::RowOfSpin(spinId);
    if (!row) return;
    const steps::StepRow& r = *row;
    // Before the form has set the control's range, its steps change no settings, but the redraw at
    // the end still runs.
    if (m_model.m_stepReady[steps::RowIndex(r)]) {
        // Marked first, so later format changes know this control's axis readouts are filled and
        // rewrite them.
        if (r.touched) r.touched(m_model) = true;
        // The raw position is stored even when it lies outside the table; in that case the setting
        // below keeps its previous value.
        m_model.*r.position = pos;
        // The table follows the current width: a Trigger step to position 7 sets 40 with 8-bit
        // samples and 8000 with 16-bit ones.
        if (const auto v = r.Value(pos, m_model.m_signal.m_sixteenBit != 0)) r.setting(m_model) = *v;
        if (r.setting2)
            if (const auto v = r.Value2(pos)) r.setting2(m_model) = *v;
        // Re-armed with the setting as it now stands, which is the old interval when the position
        // was outside the table.
        if (r.armsTimer) Port().SetDisplayTimer(r.setting(m_model));
        // A positive textWidth writes the number padded to that width, such as Sweep Period's
        // width 5. Otherwise the row's name for the position is written, if it has one.
        if (r.textWidth > 0)
            Port().SetText(r.text, frequency::PaddedInt(r.textWidth, r.setting(m_model)));
        else if (const auto name = r.Name(pos))
            Port().SetText(r.text, QString::fromLatin1(*name));
        const std::span<const int> readouts = WriteReadouts(*this, r.readouts);
        // Room for the buddy, the text and at most two readout ids, the longest list WriteReadouts
        // returns.
        int fields[2 + 2];
        int n = 0;
        fields[n++] = r.buddy;
        fields[n++] = r.text;
        for (int id : readouts) fields[n++] = id;
        Port().ShowFields(std::span<const int>(fields, size_t(n)));
    }
    // Redraws follow the row's flags whether or not the control was ready. Sweep Period and
    // Trigger redraw both panes.
    if (r.redraws & steps::kRedrawTime) RedrawTimePane();
    if (r.redraws & steps::kRedrawFreq) RedrawFrequencyPane();
}

// After a format change R and fs may differ from what the readouts show. The
// hidden Y-Rng texts always follow R; the axis readouts beside a pane are
// only filled once their controls were used (until then the pane draws those
// values itself), so empty ones stay empty.
void ScopeState::UpdateTimeReadoutsForFormat() {
    // The Y range text is rewritten every time, at width 6, because OnSetFormat changes the range
    // value itself with the sample width.
    Port().SetText(ctl::TimeYRangeText, timetext::PrintfInt("%6d", m_model.m_time.m_timeYRangeValue));
    // Top and bottom depend on range and shift, so either control having been used means they are
    // filled and due for rewriting.
    if (m_model.m_time.m_timeYRangeTouched || m_model.m_time.m_timeYShiftTouched) WriteTimeYAxisTexts(*this);
    if (m_model.m_time.m_timeXRangeTouched) WriteTimeXAxisText(*this);
}

void ScopeState::UpdateFreqReadoutsForFormat() {
    // Always rewritten, because OnSetFormat sets m_freqYRangeValue from the width before calling
    // this.
    Port().SetText(ctl::FreqYRangeText, frequency::PaddedInt(6, m_model.m_freq.m_freqYRangeValue));
    // The Y axis keeps the format of the control that wrote it last.
    if (m_model.m_freq.m_freqYRangeTouched || m_model.m_freq.m_freqYShiftTouched)
        WriteFreqYAxisTexts(*this, m_model.m_freqYAxisDecimals != 0);
    if (m_model.m_freq.m_freqXRangeTouched || m_model.m_freq.m_freqXShiftTouched) WriteFreqXAxisTexts(*this);
}
