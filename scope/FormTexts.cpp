#include "scope/FormTexts.h"

#include "resources/ControlIds.h"

QString* FormTexts::TextOf(int id) {
    switch (id) {
    case ctl::TriggerText: return &m_triggerText;
    case ctl::TimeYRangeText: return &m_timeYRangeText;
    case ctl::TimeXRangeText: return &m_timeXRangeText;
    case ctl::TimeXDelayText: return &m_timeXDelayText;
    case ctl::TimeYShiftText: return &m_timeYShiftText;
    case ctl::TimeCursor1YText: return &m_timeCursor1YText;
    case ctl::TimeCursor2YText: return &m_timeCursor2YText;
    case ctl::TimeCursor1XText: return &m_timeCursor1XText;
    case ctl::TimeCursor2XText: return &m_timeCursor2XText;
    case ctl::FreqYRangeText: return &m_freqYRangeText;
    case ctl::FreqYShiftText: return &m_freqYShiftText;
    case ctl::FreqXRangeText: return &m_freqXRangeText;
    case ctl::FreqXShiftText: return &m_freqXShiftText;
    case ctl::FreqCursor1YText: return &m_freqCursor1YText;
    case ctl::FreqCursor2YText: return &m_freqCursor2YText;
    case ctl::FreqCursor1XText: return &m_freqCursor1XText;
    case ctl::FreqCursor2XText: return &m_freqCursor2XText;
    case ctl::SweepPeriodText: return &m_sweepPeriodText;
    case ctl::FreqAxisRight: return &m_freqAxisRightText;
    case ctl::FreqAxisTop: return &m_freqAxisTopText;
    case ctl::TimeAxisRight: return &m_timeAxisRightText;
    case ctl::TimeAxisTop: return &m_timeAxisTopText;
    case ctl::TimeAxisBottom: return &m_timeAxisBottomText;
    case ctl::FreqAxisBottom: return &m_freqAxisBottomText;
    case ctl::FreqAxisLeft: return &m_freqAxisLeftText;
    default: return nullptr;
    }
}
