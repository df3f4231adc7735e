// What the scope shows and how: the settings of the signal shown and of each
// pane (plain structs, held as members), the up-down positions bound to the
// form, the display flags and the signal buffers. No handler and no window:
// the controller (ScopeState) changes it, the renderers, printing and the
// exports read it.
#pragma once

#include <array>
#include <optional>

#include "audio/SoundLayer.h"
#include "frequency/FrequencyPane.h"
#include "platform/ShownSignal.h"
#include "timedomain/TimePane.h"

struct ScopeModel {
    static constexpr int kSampleCount = 3600;  // frames per display block
    static constexpr int kSpectrumSize = 512;

    // ---- Settings: the signal shown and each pane's ---------------------------
    ShownSignal m_signal;
    timedomain::TimeSettings m_time;
    frequency::FreqSettings m_freq;

    // ---- Up-down positions (bound to the buddy edits by the data exchange) ----
    int m_triggerPos = 0;
    int m_timeYRangePos = 0;
    int m_timeXRangePos = 0;
    int m_timeXDelayPos = 0;
    int m_timeYShiftPos = 0;
    int m_timeCursor1YPos = 0;
    int m_timeCursor1XPos = 0;
    int m_timeCursor2YPos = 0;
    int m_timeCursor2XPos = 0;
    int m_freqYRangePos = 0;
    int m_freqYShiftPos = 0;
    int m_freqXRangePos = 0;
    int m_freqXShiftPos = 0;
    int m_freqCursor1YPos = 0;
    int m_freqCursor2YPos = 0;
    int m_freqCursor1XPos = 0;
    int m_freqCursor2XPos = 0;
    int m_sweepPeriodPos = 0;

    // ---- Display state and flags ----------------------------------------------
    int m_firstTickDone = 0;
    double m_dcMean = 0.0;
    int m_singleSweep = 0;
    int m_acCoupling = 0;  // 0 = DC, 1 = AC (the coupling radios)
    int m_playbackOn = 1;
    int m_running = 0;
    int m_triggerLevel = 0;
    int m_sweepPeriodMs = 200;
    int m_started = 0;
    int m_drawEnabled = 0;

    // Ready flags, one per row of the step-control table (scope/StepControls.h)
    // in its order: set by the initial update once the control has its range
    // and start position; a step acts only while its control's flag is set.
    static constexpr int kStepControls = 18;
    std::array<bool, kStepControls> m_stepReady{};
    // The ready flag of up-down `spinId` (which must be one of the table's).
    bool& StepReady(int spinId);

    // 1 when Y-Shift wrote the frequency pane's top and bottom readouts last
    // ("%5.2f"), 0 when Y-Rng did ("%5d").
    int m_freqYAxisDecimals = 0;

    // ---- Sample data ------------------------------------------------------------
    double m_spectrum[kSpectrumSize] = {};
    double m_left[kSampleCount] = {};
    double m_right[kSampleCount] = {};
    // The AC-coupled copy of channel m_coupledChannel's array (-1: none).
    double m_coupled[kSampleCount] = {};
    int m_coupledChannel = -1;

    // The stored array of the shown channel: m_left for channel 0, else
    // m_right, as converted (never coupled in place).
    double* ShownArray() { return m_signal.m_channel == 0 ? m_left : m_right; }
    // What the panes draw and analyse: the AC-coupled copy of the shown
    // array while there is one for the shown channel, else the array itself.
    const double* ShownSamples() const {
        return m_coupledChannel == m_signal.m_channel ? m_coupled : (m_signal.m_channel == 0 ? m_left : m_right);
    }
    // AC: m_coupled = the shown array less its mean (the mean into m_dcMean),
    // and the panes show that copy; DC: the panes show the array itself.
    // The stored arrays are never changed, so nothing is undone later.
    void ApplyCoupling();

    // The settings each renderer reads; `printing` draws the axis values
    // whatever the form shows.
    timedomain::TimePaneView TimeView(bool printing = false) const;
    frequency::FreqPaneView FreqView(bool printing = false) const;

    // Selects rate `index` (0, 1, 2): m_rateIndex and the m_sampleRate it
    // stands for, set together.
    void SelectRate(int index);

    // ---- The sound format ---------------------------------------------------------
    // The engine's format while another part of the program (the analyzer, a
    // scripted run) measures in a format the form does not offer; rate 0:
    // none, the form's own selection runs.
    PcmFormat m_measuringFormat;
    // The form's own selection, set aside while another window holds a
    // measuring format (CVantorView::HoldMeasuringFormat; scope/MeasuringHold.cpp):
    // the form then shows 16 bits in the measuring format's channels, and
    // Set Format before Start chooses this one, which comes back on release.
    struct FormSelection {
        int rateIndex, stereo, sixteenBit, timeYRange, freqYRange;
    };
    std::optional<FormSelection> m_ownSelection;
    FormSelection CurrentSelection() const;
    // Set once Set Format applied a format; it stays chosen while devices
    // are released and reopened (a failed acquisition, a switch of sound),
    // and a switch applies it again. Cleared when a switch cannot apply it.
    // (The engine's own FormatApplied() says whether its current devices
    // have a format in force, which a release clears.)
    bool m_formatChosen = false;
};
