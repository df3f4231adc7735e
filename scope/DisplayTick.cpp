// Display tick (timer 1), Refresh View, the analysis steps the tick runs on
// the stored block, and the panes drawn from the stored data.
#include <cstring>
#include <span>

#include "audio/Engine.h"
#include "frequency/Spectrum.h"
#include "platform/PaneSurface.h"
#include "scope/ScopeState.h"
#include "timedomain/SignalAnalysis.h"

namespace {
constexpr Rgb kWhite{255, 255, 255};
}  // namespace

// -1 marks the freshly converted arrays as not coupled.
void ScopeState::ConvertBlock() {
    timedomain::ConvertBlock(Engine().Sink().m_rawBlock, {m_sixteenBit != 0, m_stereo != 0}, m_left, m_right);
    m_coupledChannel = -1;
}

// With AC coupling on, the shown array's coupled copy goes into m_coupled and the value CoupleAc
// returns is kept in m_dcMean. The count of samples used depends on the sixteen-bit flag.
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
    return {*this, *this, printing};
}

frequency::FreqPaneView ScopeState::FreqView(bool printing) const {
    return {*this, *this, printing};
}

void ScopeState::RedrawTimePane() {
    PaneSurface* surface = OpenPane(ctl::TimePane);
    if (surface == nullptr) return;
    surface->FillRect(0, 0, 360, 100, kWhite);
    // Coupling is redone before drawing so m_coupledChannel matches the arrays now held.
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
    // The first tick draws both panes and sets the display timer to the sweep period; this happens
    // even while the scope is stopped.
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
                // With no crossing, both arrays are zeroed, so the trace is flat and the spectrum
                // is taken of zeros.
                std::memset(m_left, 0, sizeof m_left);
                std::memset(m_right, 0, sizeof m_right);
            }
        }
        if (m_acCoupling == 1) ApplyCoupling();
        // The spectrum covers the first kSpectrumSize shown samples, after coupling.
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

    // A single sweep stops only after a tick that found a trigger; from then on, ticks return
    // early at the m_running check.
    if (m_singleSweep && m_triggerEnabled && m_triggerFound) m_running = 0;
}
