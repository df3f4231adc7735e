// The scope's one record of program state and the operations that work on it.
//
// The state asks the few things only a window can do of its port (ScopePort):
// opening a pane for drawing, the data exchange, taking the form's new texts,
// the display timer, enabling a control and telling the user something. The
// form implements the port; tests and benchmarks implement it without a
// window. The state holds settings (the pane settings and the shown signal
// are plain structs, its bases), the signal buffers and the engine; the form
// owns its texts (FormTexts).
//
// Member definitions: ScopeState.cpp (format, display tick, panes, the time
// pane's buttons, Set Format, Sound On/Off); StepControls.cpp (the step
// handler and the readouts that follow a step or a format change).
// The analysis itself (conversion, trigger search, coupling, transform) is
// plain functions in timedomain/SignalAnalysis.h and frequency/Spectrum.h.
#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "audio/ResultCodes.h"
#include "audio/SoundLayer.h"
#include "frequency/FrequencyPane.h"
#include "resources/ControlIds.h"
#include "scope/ScopePort.h"
#include "timedomain/TimePane.h"

class DuplexEngine;

class ScopeState : public ShownSignal, public timedomain::TimeSettings, public frequency::FreqSettings {
public:
    static constexpr int kSampleCount = 3600;    // frames per display block
    static constexpr int kSpectrumSize = 512;

    // `engine` is the duplex engine the program made for this form; without
    // one the state gets an engine with no sound back end (for drawing and
    // control tests). The engine's newest block lands in its sink's
    // m_rawBlock, which the display tick converts. `port`: the window the
    // state asks for drawing and the form's fields; nullptr: none (nothing
    // is drawn or shown). The port must outlive the state's use of it.
    explicit ScopeState(std::shared_ptr<DuplexEngine> engine = nullptr, ScopePort* port = nullptr);
    virtual ~ScopeState();
    ScopeState(const ScopeState&) = delete;
    ScopeState& operator=(const ScopeState&) = delete;

    // ---- Up-down positions (bound to the buddy edits by the data exchange) ----------------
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

    // ---- Display state, settings and flags ---------------------------------
    // (The signal shown and each pane's settings are the bases: ShownSignal,
    // timedomain::TimeSettings, frequency::FreqSettings.)
    int m_firstTickDone = 0;
    double m_dcMean = 0.0;
    int m_singleSweep = 0;
    int m_acCoupling = 0;  // 0 = DC, 1 = AC (the coupling radios)
    int m_playbackOn = 1;
    int m_running = 0;

    // Ready flags, one per row of the step-control table (scope/StepControls.h)
    // in its order: set by the initial update once the control has its range
    // and start position; a step acts only while its control's flag is set.
    static constexpr int kStepControls = 18;
    std::array<bool, kStepControls> m_stepReady{};
    // The ready flag of up-down `spinId` (which must be one of the table's).
    bool& StepReady(int spinId);

    int m_triggerLevel = 0;
    int m_sweepPeriodMs = 200;
    int m_started = 0;
    int m_drawEnabled = 0;

    // ---- Sample data --------------------------------------------------------
    double m_spectrum[kSpectrumSize] = {};
    double m_left[kSampleCount] = {};
    double m_right[kSampleCount] = {};
    // The AC-coupled copy of channel m_coupledChannel's array (-1: none).
    double m_coupled[kSampleCount] = {};
    int m_coupledChannel = -1;

    // The stored array of the shown channel: m_left for channel 0, else
    // m_right, as converted (never coupled in place).
    double* ShownArray() { return m_channel == 0 ? m_left : m_right; }
    // What the panes draw and analyse: the AC-coupled copy of the shown
    // array while there is one for the shown channel, else the array itself.
    const double* ShownSamples() const {
        return m_coupledChannel == m_channel ? m_coupled : (m_channel == 0 ? m_left : m_right);
    }

    // ---- Display tick pieces (scope/) ---------------------------------------
    // Converts the first 3600 frames of the engine's m_rawBlock into m_left
    // and m_right;
    // the fresh arrays have no coupled copy yet.
    void ConvertBlock();
    // AC: m_coupled = the shown array less its mean (the mean into m_dcMean),
    // and the panes show that copy; DC: the panes show the array itself.
    // The stored arrays are never changed, so nothing is undone later.
    void ApplyCoupling();
    // The timer-1 tick; `OnRefreshView` redraws both panes from stored data.
    void OnDisplayTick();
    void OnRefreshView();

    // ---- Drawing (scope/; the renderers are timedomain::DrawTimePane and
    // frequency::DrawFrequencyPane) ------------------------------------------
    // The settings each renderer reads; `printing` draws the axis values
    // whatever the form shows.
    timedomain::TimePaneView TimeView(bool printing = false) const;
    frequency::FreqPaneView FreqView(bool printing = false) const;
    // Open the pane, fill it white, draw it from the stored data.
    void RedrawTimePane();
    void RedrawFrequencyPane();

    // ---- The duplex engine ----------------------------------------------------
    DuplexEngine& Engine() const { return *m_engine; }
    const std::shared_ptr<DuplexEngine>& EngineHandle() const { return m_engine; }
    // Applies the selection (m_rateIndex, m_stereo, m_sixteenBit) to the
    // engine: ApplySoundFormat with its PCM record; or, while a measuring
    // format is set, that format (the form then shows the engine's blocks
    // converted to 16 bits).
    HRESULT32 ApplySelectedFormat();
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
    void PutSelection(const FormSelection& selection);
    // The form's selection that shows m_measuringFormat's blocks: 16 bits,
    // its channels, its rate on the axes (16-bit ranges when the form's own
    // was 8-bit).
    void ShowMeasuringSelection();
    // Selects rate `index` (0, 1, 2): m_rateIndex and the m_sampleRate it
    // stands for, set together.
    void SelectRate(int index);
    // Set Format and Sound On/Off buttons.
    void OnSetFormat();
    void OnSoundOnOff();

    // ---- Control handlers ------------------------------------------------------
    // A step of up-down `spinId` to `pos`, the position the control carried:
    // its row of the step-control table (scope/StepControls.h) says what
    // changes, which form fields are shown again and which panes redraw.
    void OnStepControl(int spinId, int pos);
    // The buttons of the time pane.
    void OnDcCoupling();
    void OnAcCoupling();
    void OnLch();
    void OnRch();
    void OnSingleSweep();
    void OnTriggerEnable();

    // ---- The window -----------------------------------------------------------
    ScopePort& Port() const { return *m_port; }

    // ---- Readouts after a format change (scope/StepControls.cpp) --------------
    // Brings the frequency pane's stale readouts up to date after a sound-format
    // change (new m_sampleRate and m_freqYRangeValue, spins not moved): the Y-Rng
    // own text and those axis readouts that a control has
    // already written, in the format of the control that wrote them last. Sets
    // no touched flag, runs no data exchange and redraws nothing.
    void UpdateFreqReadoutsForFormat();
    // 1 when Y-Shift wrote the top and bottom readouts last
    // ("%5.2f"), 0 when Y-Rng did ("%5d").
    int m_freqYAxisDecimals = 0;

    // Rewrites the time-pane readouts that depend on the format (Y-Rng text,
    // axis top, bottom and right texts) from the current settings and rate,
    // without marking any control as used. Called after a format change.
    void UpdateTimeReadoutsForFormat();

    // ---- Format selection additions ---------------------------------------------
    // Set once Set Format applied a format; it stays chosen while devices
    // are released and reopened (a failed acquisition, a switch of sound),
    // and a switch applies it again. Cleared when a switch cannot apply it.
    // (The engine's own FormatApplied() says whether its current devices
    // have a format in force, which a release clears.)
    bool m_formatChosen = false;

private:
    std::shared_ptr<DuplexEngine> m_engine;
    ScopePort* m_port;
};
