// Display tick (timer 1), Refresh View, the analysis steps the tick runs on
// the stored block, and the panes drawn from the stored data.
#include <cstring>
#include <span>

#include "frequency/Spectrum.h"
#include "platform/PaneSurface.h"
#include "scope/ScopeState.h"
#include "timedomain/SignalAnalysis.h"

namespace {
constexpr Rgb kWhite{255, 255, 255};
}  // namespace

void ScopeState::ConvertBlock() {
    timedomain::ConvertBlock(m_rawBlock, {m_sixteenBit != 0, m_stereo != 0}, m_left, m_right);
    m_coupledChannel = -1;
}

void ScopeState::ApplyCoupling() {
    if (m_acCoupling) {
        const double* shown = ShownArray();
        m_dcMean = timedomain::CoupleAc(std::span(shown, kSampleCount), m_coupled,
                                        timedomain::CoupledCount(m_sixteenBit != 0, kSampleCount));
        m_coupledChannel = m_channel;
    } else {
        m_coupledChannel = -1;
    }
}

timedomain::TimePaneView ScopeState::TimeView(bool printing) const {
    timedomain::TimePaneView v;
    v.extentX = m_paneExtentX;
    v.extentY = m_paneExtentY;
    v.sampleCount = m_sampleCount;
    v.xRangeDiv = m_timeXRangeDiv;
    v.xRangeMul = m_timeXRangeMul;
    v.yRange = m_timeYRangeValue;
    v.yShift = m_timeYShift;
    v.xDelay = m_timeXDelay;
    v.triggerIndex = m_triggerIndex;
    v.sampleRate = m_sampleRate;
    v.rateIndex = m_rateIndex;
    v.sixteenBit = m_sixteenBit != 0;
    v.stereo = m_stereo != 0;
    v.channel = m_channel;
    v.triggerEnabled = m_triggerEnabled != 0;
    v.triggerFound = m_triggerFound != 0;
    v.cursor1X = m_timeCursor1X;
    v.cursor2X = m_timeCursor2X;
    v.cursor1Y = m_timeCursor1Y;
    v.cursor2Y = m_timeCursor2Y;
    v.xRangeTouched = m_timeXRangeTouched != 0;
    v.yRangeTouched = m_timeYRangeTouched != 0;
    v.yShiftTouched = m_timeYShiftTouched != 0;
    v.cursor1XTouched = m_timeCursor1XTouched != 0;
    v.cursor2XTouched = m_timeCursor2XTouched != 0;
    v.cursor1YTouched = m_timeCursor1YTouched != 0;
    v.cursor2YTouched = m_timeCursor2YTouched != 0;
    v.printing = printing;
    return v;
}

frequency::FreqPaneView ScopeState::FreqView(bool printing) const {
    frequency::FreqPaneView v;
    v.extentX = m_paneExtentX;
    v.extentY = m_paneExtentY;
    v.yRange = m_freqYRangeValue;
    v.yShift = m_freqYShift;
    v.xZoom = m_freqXZoom;
    v.xShift = m_freqXShift;
    v.cursor1X = m_freqCursor1X;
    v.cursor2X = m_freqCursor2X;
    v.cursor1Y = m_freqCursor1Y;
    v.cursor2Y = m_freqCursor2Y;
    v.sampleRate = m_sampleRate;
    v.stereo = m_stereo != 0;
    v.channel = m_channel;
    v.xRangeTouched = m_freqXRangeTouched != 0;
    v.xShiftTouched = m_freqXShiftTouched != 0;
    v.yRangeTouched = m_freqYRangeTouched != 0;
    v.yShiftTouched = m_freqYShiftTouched != 0;
    v.cursor1XTouched = m_freqCursor1XTouched != 0;
    v.cursor2XTouched = m_freqCursor2XTouched != 0;
    v.cursor1YTouched = m_freqCursor1YTouched != 0;
    v.cursor2YTouched = m_freqCursor2YTouched != 0;
    v.printing = printing;
    return v;
}

void ScopeState::RedrawTimePane() {
    PaneSurface* surface = OpenPane(ctl::TimePane);
    if (surface == nullptr) return;
    surface->FillRect(0, 0, 360, 100, kWhite);
    ApplyCoupling();
    timedomain::DrawTimePane(*surface, 0, 0, TimeView(), std::span(ShownSamples(), kSampleCount));
    ClosePane(surface);
}

void ScopeState::RedrawFrequencyPane() {
    PaneSurface* dc = OpenPane(ctl::FreqPane);
    if (dc == nullptr) return;
    dc->FillRect(0, 0, 360, 100, kWhite);  // the pane's client rectangle
    frequency::DrawFrequencyPane(*dc, 0, 0, FreqView(), m_spectrum);
    ClosePane(dc);
}

void ScopeState::OnRefreshView() {
    RedrawTimePane();
    RedrawFrequencyPane();
}

void ScopeState::OnDisplayTick() {
    if (m_firstTickDone == 0) {
        m_firstTickDone = 1;
        OnRefreshView();
        SetDisplayTimer(m_sweepPeriodMs);
    }
    if (m_running == 0) return;

    // Compute: convert, trigger (searched in the first array, whichever
    // channel is shown), couple, transform.
    if (m_drawEnabled == 1) {
        ConvertBlock();
        if (m_triggerEnabled == 1) {
            const std::optional<int> crossing = timedomain::FindTrigger(m_left, m_triggerLevel);
            m_triggerFound = crossing.has_value();
            if (crossing) {
                m_triggerIndex = *crossing;
            } else {
                std::memset(m_left, 0, sizeof m_left);
                std::memset(m_right, 0, sizeof m_right);
            }
        }
        if (m_acCoupling == 1) ApplyCoupling();
        frequency::ComputeSpectrum(std::span<const double, kSpectrumSize>(ShownSamples(), kSpectrumSize),
                                   m_spectrum);
    }

    // Draw.
    if (PaneSurface* time = OpenPane(ctl::TimePane)) {
        if (m_drawEnabled == 1) {
            time->FillRect(0, 0, m_paneExtentX, m_paneExtentY, kWhite);
            timedomain::DrawTimePane(*time, 0, 0, TimeView(), std::span(ShownSamples(), kSampleCount));
        }
        ClosePane(time);
    }
    if (PaneSurface* freq = OpenPane(ctl::FreqPane)) {
        if (m_drawEnabled == 1) {
            freq->FillRect(0, 0, m_paneExtentX, m_paneExtentY, kWhite);
            frequency::DrawFrequencyPane(*freq, 0, 0, FreqView(), m_spectrum);
        }
        ClosePane(freq);
    }

    if (m_singleSweep && m_triggerEnabled && m_triggerFound) m_running = 0;
}
