// Display tick (timer 1) and Refresh View.
#include <cstring>

#include "platform/PaneSurface.h"
#include "scope/ScopeState.h"

namespace {
constexpr Rgb kWhite{255, 255, 255};
}  // namespace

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

    if (PaneSurface* time = OpenPane(ctl::TimePane)) {
        if (m_drawEnabled == 1) {
            time->FillRect(0, 0, m_paneExtentX, m_paneExtentY, kWhite);
            ConvertBlock();
            if (m_triggerEnabled == 1) {
                m_triggerFound = FindTrigger(m_left, m_triggerLevel);
                if (!m_triggerFound) {
                    std::memset(m_left, 0, sizeof m_left);
                    std::memset(m_right, 0, sizeof m_right);
                }
            }
            if (m_acCoupling == 1) ApplyCoupling(ShownArray());
            DrawTimePane(*time, 0, 0, ShownArray());
        }
        ClosePane(time);
    }

    if (PaneSurface* freq = OpenPane(ctl::FreqPane)) {
        if (m_drawEnabled == 1) {
            freq->FillRect(0, 0, m_paneExtentX, m_paneExtentY, kWhite);
            ComputeSpectrum(ShownArray());
            DrawFrequencyPane(*freq, 0, 0, m_spectrum);
        }
        ClosePane(freq);
    }

    if (m_singleSweep && m_triggerEnabled && m_triggerFound) m_running = 0;
}
