// Time-pane step controls (Sweep Period, Trigger, Y-Rng, Y-Shift, X-Rng, X-Dly,
// the four cursors) and the DC/AC, Lch/Rch, Single Sweep and Trigger Enable
// buttons.
//
// Every step handler follows the same order: nothing but the redraw until the
// form has given the spin its range (ready flag); then mark the control used
// (touched flag), take the setting from the spin position's table entry
// (a position outside the table keeps the setting), read the form, write the
// readouts, write the form, and redraw.
#include <iterator>

#include "scope/ScopeState.h"
#include "timedomain/TimeTexts.h"

namespace {

constexpr int kSweepPeriods[] = {50, 100, 200, 500, 1000};
constexpr int kTriggerLevels8[] = {-100, -80, -60, -40, -20, 0, 20, 40, 60, 80, 100};
constexpr int kTriggerLevels16[] = {-20000, -16000, -12000, -8000, -4000, 0,
                                    4000,   8000,   12000,  16000,  20000};
constexpr int kYRanges8[] = {10, 20, 50, 100, 200};
constexpr int kYRanges16[] = {2000, 5000, 10000, 20000, 40000};
constexpr int kYShifts[] = {-40, -20, 0, 20, 40};

struct XRange {
    int div, mul;  // C (logical units per point), d (samples per point)
    const char* name;
};
constexpr XRange kXRanges[] = {{1, 10, "x1/10"}, {1, 5, "x1/5"}, {1, 2, "x1/2"}, {1, 1, "  x1"},
                               {2, 1, "  x2"},   {5, 1, "  x5"}, {10, 1, "  x10"}};

constexpr int kXDelayPositions = 21;    // 0 .. 20, 10 points each
constexpr int kCursorYPositions = 101;  // 0 .. 100, level position - 50
constexpr int kCursorXPositions = 361;  // 0 .. 360

template <std::size_t n>
bool InTable(const int (&)[n], int pos) {
    return pos >= 0 && pos < static_cast<int>(n);
}

// The top and bottom values of the pane for the form's readouts 1088, 1089.
void SetYAxisTexts(ScopeState& s) {
    s.m_timeAxisTopText =
        timetext::IntText("%5d", timetext::TopValue(s.m_timeYRangeValue, s.m_timeYShift));
    s.m_timeAxisBottomText =
        timetext::IntText("%5d", timetext::BottomValue(s.m_timeYRangeValue, s.m_timeYShift));
}

// The full-width time for readout 1087.
void SetXAxisText(ScopeState& s) {
    s.m_timeAxisRightText = timetext::MsText(
        timetext::FullWidthMs(s.m_sampleRate, s.m_timeXRangeMul, s.m_timeXRangeDiv), " ms");
}

}  // namespace

void ScopeState::OnChangeSweepPeriod() {
    if (m_sweepPeriodReady) {
        const int pos = SpinPos(ctl::SweepPeriod);
        if (InTable(kSweepPeriods, pos)) m_sweepPeriodMs = kSweepPeriods[pos];
        SetDisplayTimer(m_sweepPeriodMs);
        UpdateData(true);
        m_sweepPeriodText = timetext::IntText("%5d", m_sweepPeriodMs);
        UpdateData(false);
    }
    RedrawTimePane();
    RedrawFrequencyPane();
}

void ScopeState::OnChangeTriggerLevel() {
    if (m_triggerReady) {
        const int pos = SpinPos(ctl::Trigger);
        if (InTable(kTriggerLevels8, pos))
            m_triggerLevel = m_sixteenBit ? kTriggerLevels16[pos] : kTriggerLevels8[pos];
        UpdateData(true);
        m_triggerText = timetext::IntText("%6d", m_triggerLevel);
        UpdateData(false);
    }
    RedrawTimePane();
    RedrawFrequencyPane();
}

void ScopeState::OnChangeTimeYRange() {
    if (m_timeYRangeReady) {
        m_timeYRangeTouched = 1;
        const int pos = SpinPos(ctl::TimeYRange);
        if (InTable(kYRanges8, pos))
            m_timeYRangeValue = m_sixteenBit ? kYRanges16[pos] : kYRanges8[pos];
        UpdateData(true);
        m_timeYRangeText = timetext::IntText("%6d", m_timeYRangeValue);
        SetYAxisTexts(*this);
        UpdateData(false);
    }
    RedrawTimePane();
}

void ScopeState::OnChangeTimeYShift() {
    if (m_timeYShiftReady) {
        m_timeYShiftTouched = 1;
        const int pos = SpinPos(ctl::TimeYShift);
        if (InTable(kYShifts, pos)) m_timeYShift = kYShifts[pos];
        UpdateData(true);
        m_timeYShiftText = timetext::IntText("%6d", m_timeYShift);
        SetYAxisTexts(*this);
        UpdateData(false);
    }
    RedrawTimePane();
}

void ScopeState::OnChangeTimeXRange() {
    if (m_timeXRangeReady) {
        m_timeXRangeTouched = 1;
        const int pos = SpinPos(ctl::TimeXRange);
        const bool known = pos >= 0 && pos < static_cast<int>(std::size(kXRanges));
        if (known) {
            m_timeXRangeDiv = kXRanges[pos].div;
            m_timeXRangeMul = kXRanges[pos].mul;
        }
        UpdateData(true);
        if (known) m_timeXRangeText = QString::fromLatin1(kXRanges[pos].name);
        SetXAxisText(*this);
        UpdateData(false);
    }
    RedrawTimePane();
}

void ScopeState::OnChangeTimeXDelay() {
    if (m_timeXDelayReady) {
        const int pos = SpinPos(ctl::TimeXDelay);
        if (pos >= 0 && pos < kXDelayPositions) m_timeXDelay = 10 * pos;
        UpdateData(true);
        m_timeXDelayText = timetext::IntText("%6d", m_timeXDelay);
        UpdateData(false);
    }
    RedrawTimePane();
}

void ScopeState::OnChangeTimeCursor1Y() {
    if (m_timeCursor1YReady) {
        m_timeCursor1YTouched = 1;
        const int pos = SpinPos(ctl::TimeCursor1Y);
        if (pos >= 0 && pos < kCursorYPositions) m_timeCursor1Y = pos - 50;
        UpdateData(true);
        m_timeCursor1YText = timetext::IntText("%6d", m_timeCursor1Y);
        UpdateData(false);
    }
    RedrawTimePane();
}

void ScopeState::OnChangeTimeCursor2Y() {
    if (m_timeCursor2YReady) {
        m_timeCursor2YTouched = 1;
        const int pos = SpinPos(ctl::TimeCursor2Y);
        if (pos >= 0 && pos < kCursorYPositions) m_timeCursor2Y = pos - 50;
        UpdateData(true);
        m_timeCursor2YText = timetext::IntText("%6d", m_timeCursor2Y);
        UpdateData(false);
    }
    RedrawTimePane();
}

void ScopeState::OnChangeTimeCursor1X() {
    if (m_timeCursor1XReady) {
        m_timeCursor1XTouched = 1;
        const int pos = SpinPos(ctl::TimeCursor1X);
        if (pos >= 0 && pos < kCursorXPositions) m_timeCursor1X = pos;
        UpdateData(true);
        m_timeCursor1XText = timetext::IntText("%6d", m_timeCursor1X);
        UpdateData(false);
    }
    RedrawTimePane();
}

void ScopeState::OnChangeTimeCursor2X() {
    if (m_timeCursor2XReady) {
        m_timeCursor2XTouched = 1;
        const int pos = SpinPos(ctl::TimeCursor2X);
        if (pos >= 0 && pos < kCursorXPositions) m_timeCursor2X = pos;
        UpdateData(true);
        m_timeCursor2XText = timetext::IntText("%6d", m_timeCursor2X);
        UpdateData(false);
    }
    RedrawTimePane();
}

void ScopeState::OnDcCoupling() {
    m_couplingRadio = 0;
    m_acCoupling = 0;
    RedrawTimePane();
    RedrawFrequencyPane();
}

void ScopeState::OnAcCoupling() {
    m_couplingRadio = 1;
    m_acCoupling = 1;
    RedrawTimePane();
    RedrawFrequencyPane();
}

void ScopeState::OnLch() {
    m_channelRadio = 0;
    m_channel = 0;
    RedrawTimePane();
    RedrawFrequencyPane();
}

void ScopeState::OnRch() {
    m_channelRadio = 1;
    m_channel = 1;
    RedrawTimePane();
    RedrawFrequencyPane();
}

void ScopeState::OnSingleSweep() { m_singleSweep = !m_singleSweep; }

// Single Sweep only makes sense with the trigger on: the box follows it.
// Switching the trigger off also ends the waiting state. The box's bound
// member follows the state too, so a repaint of the form (which shows the
// members in the controls) keeps the box checked while the trigger is on.
void ScopeState::OnTriggerEnable() {
    m_triggerEnabled = !m_triggerEnabled;
    m_triggerEnableCheck = m_triggerEnabled;
    if (m_triggerEnabled) {
        EnableControl(ctl::SingleSweep, true);
    } else {
        m_triggerFound = 1;
        EnableControl(ctl::SingleSweep, false);
    }
}

// After a format change R and fs may differ from what the readouts show. The
// hidden Y-Rng text always follows R; the axis readouts beside the pane are
// only filled once their controls were used (until then the pane draws those
// values itself), so empty ones stay empty.
void ScopeState::UpdateTimeReadoutsForFormat() {
    m_timeYRangeText = timetext::IntText("%6d", m_timeYRangeValue);
    if (m_timeYRangeTouched || m_timeYShiftTouched) SetYAxisTexts(*this);
    if (m_timeXRangeTouched) SetXAxisText(*this);
}
