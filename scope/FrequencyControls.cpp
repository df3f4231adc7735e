// The eight step controls of the frequency pane. Each handler, once its spin
// is ready: marks the control touched, maps the spin position through the
// control's table, refreshes its own hidden text (and, for the range and
// shift controls, the axis fields beside the pane) through a data-exchange
// round trip, and finally redraws the pane from the stored spectrum. Before
// the spin is ready a handler only redraws.
#include <iterator>

#include "frequency/FreqFormat.h"
#include "scope/ScopeState.h"

using frequency::FixedText;
using frequency::IntText;
using frequency::TruncToInt;

namespace {

// Position -> setting tables. A position outside a table leaves the setting
// as it was.
constexpr int kYRange8Bit[] = {5, 10, 20, 50, 100};
constexpr int kYRange16Bit[] = {1000, 2000, 5000, 10000, 20000};
constexpr int kYShift[] = {-60, -40, -20, 0, 20};
constexpr int kXZoom[] = {1, 2, 5, 10};
const char* const kXZoomText[] = {" x1", " x2", " x5", "x10"};
// Shift in spectrum elements: twice the position up to 17, then 36, 36, 38.
// Position 18 shares 36 with position 19 so the scale stays monotonic.
constexpr int kXShift[] = {0,  2,  4,  6,  8,  10, 12, 14, 16, 18, 20,
                           22, 24, 26, 28, 30, 32, 34, 36, 36, 38};
static_assert(std::size(kXShift) == 21);

constexpr int kCursorYMin = 30, kCursorYMax = 130, kCursorYZero = 50;
constexpr int kCursorXMin = 0, kCursorXMax = 256;

template <size_t N>
bool InTable(int pos, const int (&)[N]) {
    return pos >= 0 && pos < static_cast<int>(N);
}

// Frequencies at the pane's right and left edges, " Hz" appended.
void WriteXAxisTexts(ScopeState& v) {
    const double right = frequency::RightEdgeHz(v.m_freqXZoom, v.m_freqXShift, v.m_sampleRate);
    v.m_freqAxisRightText = FixedText(6, 0, right) + QStringLiteral(" Hz");
    const double left = frequency::LeftEdgeHz(right, v.m_freqXZoom, v.m_sampleRate);
    v.m_freqAxisLeftText = FixedText(6, 0, left) + QStringLiteral(" Hz");
}

// Amplitudes at the pane's top and bottom edges: truncated integers after a
// Y-Rng change, two decimals after a Y-Shift change.
void WriteYAxisTexts(ScopeState& v, bool decimals) {
    const int range = v.m_freqYRangeValue;
    const double top = frequency::TopValue(v.m_freqYShift, range);
    if (decimals) {
        v.m_freqAxisTopText = FixedText(5, 2, top);
        v.m_freqAxisBottomText = FixedText(5, 2, top - range);
    } else {
        v.m_freqAxisTopText = IntText(5, TruncToInt(top));
        v.m_freqAxisBottomText = IntText(5, TruncToInt(top - range));
    }
    v.m_freqYAxisDecimals = decimals ? 1 : 0;
}

}  // namespace

void ScopeState::OnChangeFreqYRange() {
    if (m_freqYRangeReady) {
        m_freqYRangeTouched = 1;
        const int pos = SpinPos(ctl::FreqYRange);
        if (InTable(pos, kYRange8Bit))
            m_freqYRangeValue = m_sixteenBit ? kYRange16Bit[pos] : kYRange8Bit[pos];
        UpdateData(true);
        m_freqYRangeText = IntText(6, m_freqYRangeValue);
        WriteYAxisTexts(*this, false);
        UpdateData(false);
    }
    RedrawFrequencyPane();
}

void ScopeState::OnChangeFreqYShift() {
    if (m_freqYShiftReady) {
        m_freqYShiftTouched = 1;
        const int pos = SpinPos(ctl::FreqYShift);
        if (InTable(pos, kYShift)) m_freqYShift = kYShift[pos];
        UpdateData(true);
        m_freqYShiftText = IntText(6, m_freqYShift);
        WriteYAxisTexts(*this, true);
        UpdateData(false);
    }
    RedrawFrequencyPane();
}

void ScopeState::OnChangeFreqXRange() {
    if (m_freqXRangeReady) {
        m_freqXRangeTouched = 1;
        const int pos = SpinPos(ctl::FreqXRange);
        const bool known = InTable(pos, kXZoom);
        if (known) m_freqXZoom = kXZoom[pos];
        UpdateData(true);
        if (known) m_freqXRangeText = QString::fromLatin1(kXZoomText[pos]);
        WriteXAxisTexts(*this);
        UpdateData(false);
    }
    RedrawFrequencyPane();
}

void ScopeState::OnChangeFreqXShift() {
    if (m_freqXShiftReady) {
        m_freqXShiftTouched = 1;
        const int pos = SpinPos(ctl::FreqXShift);
        if (InTable(pos, kXShift)) m_freqXShift = kXShift[pos];
        UpdateData(true);
        m_freqXShiftText = IntText(6, m_freqXShift);
        WriteXAxisTexts(*this);
        UpdateData(false);
    }
    RedrawFrequencyPane();
}

namespace {

// Vertical cursors: logical units above the zero line, position - 50.
void ChangeLevelCursor(ScopeState& v, int ready, int& touched, int spinId, int& setting,
                       QString& text) {
    if (ready) {
        touched = 1;
        const int pos = v.SpinPos(spinId);
        if (pos >= kCursorYMin && pos <= kCursorYMax) setting = pos - kCursorYZero;
        v.UpdateData(true);
        text = IntText(6, setting);
        v.UpdateData(false);
    }
    v.RedrawFrequencyPane();
}

// Horizontal cursors: zoom-1 spectrum element units, the position itself.
void ChangeFreqCursor(ScopeState& v, int ready, int& touched, int spinId, int& setting,
                      QString& text) {
    if (ready) {
        touched = 1;
        const int pos = v.SpinPos(spinId);
        if (pos >= kCursorXMin && pos <= kCursorXMax) setting = pos;
        v.UpdateData(true);
        text = IntText(6, setting);
        v.UpdateData(false);
    }
    v.RedrawFrequencyPane();
}

}  // namespace

void ScopeState::OnChangeFreqCursor1Y() {
    ChangeLevelCursor(*this, m_freqCursor1YReady, m_freqCursor1YTouched, ctl::FreqCursor1Y,
                      m_freqCursor1Y, m_freqCursor1YText);
}

void ScopeState::OnChangeFreqCursor2Y() {
    ChangeLevelCursor(*this, m_freqCursor2YReady, m_freqCursor2YTouched, ctl::FreqCursor2Y,
                      m_freqCursor2Y, m_freqCursor2YText);
}

void ScopeState::OnChangeFreqCursor1X() {
    ChangeFreqCursor(*this, m_freqCursor1XReady, m_freqCursor1XTouched, ctl::FreqCursor1X,
                     m_freqCursor1X, m_freqCursor1XText);
}

void ScopeState::OnChangeFreqCursor2X() {
    ChangeFreqCursor(*this, m_freqCursor2XReady, m_freqCursor2XTouched, ctl::FreqCursor2X,
                     m_freqCursor2X, m_freqCursor2XText);
}

void ScopeState::UpdateFreqReadoutsForFormat() {
    // Y-Rng's hidden text mirrors the range in force.
    m_freqYRangeText = IntText(6, m_freqYRangeValue);
    // Axis fields stay empty until their controls were used: until then the
    // renderer draws those values itself at the same place.
    if (m_freqYRangeTouched || m_freqYShiftTouched)
        WriteYAxisTexts(*this, m_freqYAxisDecimals != 0);
    if (m_freqXRangeTouched || m_freqXShiftTouched) WriteXAxisTexts(*this);
}
