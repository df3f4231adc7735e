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
#include "scope/ScopeState.h"
#include "timedomain/TimeTexts.h"

namespace steps {
namespace {

using S = ScopeState;

// Positions lower .. lower + n - 1 standing for position + offset.
template <int n>
constexpr std::array<int, n> Linear(int lower, int offset) {
    std::array<int, n> a{};
    for (int i = 0; i < n; ++i) a[i] = lower + i + offset;
    return a;
}

constexpr int kSweepPeriods[] = {50, 100, 200, 500, 1000};
constexpr int kTriggerLevels8[] = {-100, -80, -60, -40, -20, 0, 20, 40, 60, 80, 100};
constexpr int kTriggerLevels16[] = {-20000, -16000, -12000, -8000, -4000, 0,
                                    4000,   8000,   12000,  16000,  20000};
constexpr int kTimeYRanges8[] = {10, 20, 50, 100, 200};
constexpr int kTimeYRanges16[] = {2000, 5000, 10000, 20000, 40000};
constexpr int kTimeYShifts[] = {-40, -20, 0, 20, 40};
// Time X range: C (logical units per point) and d (samples per point).
constexpr int kTimeXDiv[] = {1, 1, 1, 1, 2, 5, 10};
constexpr int kTimeXMul[] = {10, 5, 2, 1, 1, 1, 1};
constexpr const char* kTimeXNames[] = {"x1/10", "x1/5", "x1/2", "  x1", "  x2", "  x5", "  x10"};
constexpr auto kTimeXDelays = [] {  // 10 points per step
    std::array<int, 21> a{};
    for (int i = 0; i < 21; ++i) a[i] = 10 * i;
    return a;
}();
constexpr auto kTimeLevelCursors = Linear<101>(0, -50);  // 0 .. 100: position - 50
constexpr auto kTimeCursors = Linear<361>(0, 0);         // 0 .. 360: the position

constexpr int kFreqYRanges8[] = {5, 10, 20, 50, 100};
constexpr int kFreqYRanges16[] = {1000, 2000, 5000, 10000, 20000};
constexpr int kFreqYShifts[] = {-60, -40, -20, 0, 20};
constexpr int kFreqXZooms[] = {1, 2, 5, 10};
constexpr const char* kFreqXNames[] = {" x1", " x2", " x5", "x10"};
// Shift in spectrum elements: twice the position up to 17, then 36, 36, 38.
// Position 18 shares 36 with position 19 so the scale stays monotonic.
constexpr int kFreqXShifts[] = {0,  2,  4,  6,  8,  10, 12, 14, 16, 18, 20,
                                22, 24, 26, 28, 30, 32, 34, 36, 36, 38};
static_assert(std::size(kFreqXShifts) == 21);
constexpr auto kFreqLevelCursors = Linear<101>(30, -50);  // 30 .. 130: position - 50
constexpr auto kFreqCursors = Linear<257>(0, 0);          // 0 .. 256: the position

constexpr std::span<const int> kNone{};
constexpr std::span<const char* const> kNoNames{};

const StepRow kRows[] = {
    {ctl::SweepPeriod, ctl::SweepPeriodPos, ctl::SweepPeriodText, 0, 4, 2, 0, kSweepPeriods, kNone,
     &S::m_sweepPeriodMs, nullptr, kNone, 5, kNoNames, Readouts::None,
     kRedrawTime | kRedrawFreq, true, nullptr, &S::m_sweepPeriodPos},
    {ctl::Trigger, ctl::TriggerPos, ctl::TriggerText, 0, 10, 5, 0, kTriggerLevels8, kTriggerLevels16,
     &S::m_triggerLevel, nullptr, kNone, 6, kNoNames, Readouts::None,
     kRedrawTime | kRedrawFreq, false, nullptr, &S::m_triggerPos},
    {ctl::TimeYRange, ctl::TimeYRangePos, ctl::TimeYRangeText, 0, 4, 2, 0, kTimeYRanges8, kTimeYRanges16,
     &S::m_timeYRangeValue, nullptr, kNone, 6, kNoNames, Readouts::TimeY,
     kRedrawTime, false, &S::m_timeYRangeTouched, &S::m_timeYRangePos},
    {ctl::TimeXRange, ctl::TimeXRangePos, ctl::TimeXRangeText, 0, 6, 3, 0, kTimeXDiv, kNone,
     &S::m_timeXRangeDiv, &S::m_timeXRangeMul, kTimeXMul, 0, kTimeXNames,
     Readouts::TimeX, kRedrawTime, false, &S::m_timeXRangeTouched,
     &S::m_timeXRangePos},
    {ctl::TimeXDelay, ctl::TimeXDelayPos, ctl::TimeXDelayText, 0, 20, 0, 0, kTimeXDelays, kNone,
     &S::m_timeXDelay, nullptr, kNone, 6, kNoNames, Readouts::None, kRedrawTime,
     false, nullptr, &S::m_timeXDelayPos},
    {ctl::TimeYShift, ctl::TimeYShiftPos, ctl::TimeYShiftText, 0, 4, 2, 0, kTimeYShifts, kNone,
     &S::m_timeYShift, nullptr, kNone, 6, kNoNames, Readouts::TimeY, kRedrawTime,
     false, &S::m_timeYShiftTouched, &S::m_timeYShiftPos},
    {ctl::TimeCursor1X, ctl::TimeCursor1XPos, ctl::TimeCursor1XText, 0, 360, 0, 0, kTimeCursors, kNone,
     &S::m_timeCursor1X, nullptr, kNone, 6, kNoNames, Readouts::None, kRedrawTime,
     false, &S::m_timeCursor1XTouched, &S::m_timeCursor1XPos},
    {ctl::TimeCursor2X, ctl::TimeCursor2XPos, ctl::TimeCursor2XText, 0, 360, 0, 0, kTimeCursors, kNone,
     &S::m_timeCursor2X, nullptr, kNone, 6, kNoNames, Readouts::None, kRedrawTime,
     false, &S::m_timeCursor2XTouched, &S::m_timeCursor2XPos},
    {ctl::TimeCursor1Y, ctl::TimeCursor1YPos, ctl::TimeCursor1YText, 0, 100, 50, 0, kTimeLevelCursors,
     kNone, &S::m_timeCursor1Y, nullptr, kNone, 6, kNoNames, Readouts::None,
     kRedrawTime, false, &S::m_timeCursor1YTouched, &S::m_timeCursor1YPos},
    {ctl::TimeCursor2Y, ctl::TimeCursor2YPos, ctl::TimeCursor2YText, 0, 100, 50, 0, kTimeLevelCursors,
     kNone, &S::m_timeCursor2Y, nullptr, kNone, 6, kNoNames, Readouts::None,
     kRedrawTime, false, &S::m_timeCursor2YTouched, &S::m_timeCursor2YPos},
    {ctl::FreqYRange, ctl::FreqYRangePos, ctl::FreqYRangeText, 0, 4, 2, 0, kFreqYRanges8, kFreqYRanges16,
     &S::m_freqYRangeValue, nullptr, kNone, 6, kNoNames, Readouts::FreqYWhole,
     kRedrawFreq, false, &S::m_freqYRangeTouched, &S::m_freqYRangePos},
    {ctl::FreqYShift, ctl::FreqYShiftPos, ctl::FreqYShiftText, 0, 4, 3, 0, kFreqYShifts, kNone,
     &S::m_freqYShift, nullptr, kNone, 6, kNoNames, Readouts::FreqYDecimals,
     kRedrawFreq, false, &S::m_freqYShiftTouched, &S::m_freqYShiftPos},
    {ctl::FreqXRange, ctl::FreqXRangePos, ctl::FreqXRangeText, 0, 3, 0, 0, kFreqXZooms, kNone,
     &S::m_freqXZoom, nullptr, kNone, 0, kFreqXNames, Readouts::FreqX, kRedrawFreq,
     false, &S::m_freqXRangeTouched, &S::m_freqXRangePos},
    {ctl::FreqXShift, ctl::FreqXShiftPos, ctl::FreqXShiftText, 0, 20, 0, 0, kFreqXShifts, kNone,
     &S::m_freqXShift, nullptr, kNone, 6, kNoNames, Readouts::FreqX, kRedrawFreq,
     false, &S::m_freqXShiftTouched, &S::m_freqXShiftPos},
    {ctl::FreqCursor1Y, ctl::FreqCursor1YPos, ctl::FreqCursor1YText, 30, 130, 50, 30, kFreqLevelCursors,
     kNone, &S::m_freqCursor1Y, nullptr, kNone, 6, kNoNames, Readouts::None,
     kRedrawFreq, false, &S::m_freqCursor1YTouched, &S::m_freqCursor1YPos},
    {ctl::FreqCursor2Y, ctl::FreqCursor2YPos, ctl::FreqCursor2YText, 30, 130, 50, 30, kFreqLevelCursors,
     kNone, &S::m_freqCursor2Y, nullptr, kNone, 6, kNoNames, Readouts::None,
     kRedrawFreq, false, &S::m_freqCursor2YTouched, &S::m_freqCursor2YPos},
    {ctl::FreqCursor1X, ctl::FreqCursor1XPos, ctl::FreqCursor1XText, 0, 256, 0, 0, kFreqCursors, kNone,
     &S::m_freqCursor1X, nullptr, kNone, 6, kNoNames, Readouts::None, kRedrawFreq,
     false, &S::m_freqCursor1XTouched, &S::m_freqCursor1XPos},
    {ctl::FreqCursor2X, ctl::FreqCursor2XPos, ctl::FreqCursor2XText, 0, 256, 0, 0, kFreqCursors, kNone,
     &S::m_freqCursor2X, nullptr, kNone, 6, kNoNames, Readouts::None, kRedrawFreq,
     false, &S::m_freqCursor2XTouched, &S::m_freqCursor2XPos},
};
static_assert(std::size(kRows) == ScopeState::kStepControls);

// The index of `pos` into a table of `n` entries starting at `first`.
std::optional<size_t> Index(int pos, int first, size_t n) {
    if (pos < first || pos - first >= static_cast<int>(n)) return std::nullopt;
    return static_cast<size_t>(pos - first);
}

}  // namespace

std::optional<int> StepRow::Value(int pos, bool sixteenBit) const {
    const auto i = Index(pos, first, values8.size());
    if (!i) return std::nullopt;
    return sixteenBit && !values16.empty() ? values16[*i] : values8[*i];
}

std::optional<int> StepRow::Value2(int pos) const {
    const auto i = Index(pos, first, values2.size());
    if (!i) return std::nullopt;
    return values2[*i];
}

std::optional<const char*> StepRow::Name(int pos) const {
    const auto i = Index(pos, first, names.size());
    if (!i) return std::nullopt;
    return names[*i];
}

std::span<const StepRow> Rows() { return kRows; }

const StepRow* RowOfSpin(int spinId) {
    for (const StepRow& r : kRows)
        if (r.spin == spinId) return &r;
    return nullptr;
}

size_t RowIndex(const StepRow& row) { return static_cast<size_t>(&row - kRows); }

const StepRow* RowOfBuddy(int buddyId) {
    for (const StepRow& r : kRows)
        if (r.buddy == buddyId) return &r;
    return nullptr;
}

}  // namespace steps

namespace {

// The top and bottom values of the time pane for readouts 1088, 1089.
void WriteTimeYAxisTexts(ScopeState& s) {
    s.SetText(ctl::TimeAxisTop,
              timetext::PrintfInt("%5d", timetext::TopValue(s.m_timeYRangeValue, s.m_timeYShift)));
    s.SetText(ctl::TimeAxisBottom,
              timetext::PrintfInt("%5d", timetext::BottomValue(s.m_timeYRangeValue, s.m_timeYShift)));
}

// The full-width time for readout 1087.
void WriteTimeXAxisText(ScopeState& s) {
    s.SetText(ctl::TimeAxisRight,
              timetext::MsText(timetext::FullWidthMs(s.m_sampleRate, s.m_timeXRangeMul, s.m_timeXRangeDiv),
                               " ms"));
}

// Frequencies at the frequency pane's right and left edges, " Hz" appended.
void WriteFreqXAxisTexts(ScopeState& s) {
    using frequency::FixedText;
    const double right = frequency::RightEdgeHz(s.m_freqXZoom, s.m_freqXShift, s.m_sampleRate);
    s.SetText(ctl::FreqAxisRight, FixedText(6, 0, right) + QStringLiteral(" Hz"));
    const double left = frequency::LeftEdgeHz(right, s.m_freqXZoom, s.m_sampleRate);
    s.SetText(ctl::FreqAxisLeft, FixedText(6, 0, left) + QStringLiteral(" Hz"));
}

// Amplitudes at the frequency pane's top and bottom edges: truncated
// integers after a Y-Rng change, two decimals after a Y-Shift change.
void WriteFreqYAxisTexts(ScopeState& s, bool decimals) {
    using frequency::FixedText;
    const int range = s.m_freqYRangeValue;
    const double top = frequency::TopValue(s.m_freqYShift, range);
    if (decimals) {
        s.SetText(ctl::FreqAxisTop, FixedText(5, 2, top));
        s.SetText(ctl::FreqAxisBottom, FixedText(5, 2, top - range));
    } else {
        s.SetText(ctl::FreqAxisTop, frequency::PaddedInt(5, frequency::TruncToInt(top)));
        s.SetText(ctl::FreqAxisBottom, frequency::PaddedInt(5, frequency::TruncToInt(top - range)));
    }
    s.m_freqYAxisDecimals = decimals ? 1 : 0;
}

// Writes the readouts `which` names and returns the ids of their edits.
std::span<const int> WriteReadouts(ScopeState& s, steps::Readouts which) {
    using steps::Readouts;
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

bool& ScopeState::StepReady(int spinId) { return m_stepReady[steps::RowIndex(*steps::RowOfSpin(spinId))]; }

void ScopeState::OnStepControl(int spinId, int pos) {
    const steps::StepRow* row = steps::RowOfSpin(spinId);
    if (!row) return;
    const steps::StepRow& r = *row;
    if (m_stepReady[steps::RowIndex(r)]) {
        if (r.touched) this->*r.touched = true;
        this->*r.position = pos;
        if (const auto v = r.Value(pos, m_sixteenBit != 0)) this->*r.setting = *v;
        if (r.setting2)
            if (const auto v = r.Value2(pos)) this->*r.setting2 = *v;
        if (r.armsTimer) SetDisplayTimer(this->*r.setting);
        if (r.textWidth > 0)
            SetText(r.text, frequency::PaddedInt(r.textWidth, this->*r.setting));
        else if (const auto name = r.Name(pos))
            SetText(r.text, QString::fromLatin1(*name));
        const std::span<const int> readouts = WriteReadouts(*this, r.readouts);
        int fields[2 + 2];
        int n = 0;
        fields[n++] = r.buddy;
        fields[n++] = r.text;
        for (int id : readouts) fields[n++] = id;
        ShowFields(std::span<const int>(fields, size_t(n)));
    }
    if (r.redraws & steps::kRedrawTime) RedrawTimePane();
    if (r.redraws & steps::kRedrawFreq) RedrawFrequencyPane();
}

// After a format change R and fs may differ from what the readouts show. The
// hidden Y-Rng texts always follow R; the axis readouts beside a pane are
// only filled once their controls were used (until then the pane draws those
// values itself), so empty ones stay empty.
void ScopeState::UpdateTimeReadoutsForFormat() {
    SetText(ctl::TimeYRangeText, timetext::PrintfInt("%6d", m_timeYRangeValue));
    if (m_timeYRangeTouched || m_timeYShiftTouched) WriteTimeYAxisTexts(*this);
    if (m_timeXRangeTouched) WriteTimeXAxisText(*this);
}

void ScopeState::UpdateFreqReadoutsForFormat() {
    SetText(ctl::FreqYRangeText, frequency::PaddedInt(6, m_freqYRangeValue));
    // The Y axis keeps the format of the control that wrote it last.
    if (m_freqYRangeTouched || m_freqYShiftTouched)
        WriteFreqYAxisTexts(*this, m_freqYAxisDecimals != 0);
    if (m_freqXRangeTouched || m_freqXShiftTouched) WriteFreqXAxisTexts(*this);
}
