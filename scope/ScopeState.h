// The scope's controller: the operations on its model (ScopeModel) that the
// form's controls, the display timer and the engine's blocks run.
//
// The controller asks the few things only a window can do of its port
// (ScopePort): opening a pane for drawing, the data exchange, taking the
// form's new texts, the display timer, enabling a control and telling the
// user something. The form implements the port; tests and benchmarks
// implement it without a window. The controller holds the model (the
// settings structs, the positions, the signal buffers) and the engine; the
// form owns its texts (FormTexts).
//
// Member definitions: ScopeState.cpp (format, display tick, panes, the time
// pane's buttons, Set Format, Sound On/Off); StepControls.cpp (the step
// handler and the readouts that follow a step or a format change).
// The analysis itself (conversion, trigger search, coupling, transform) is
// plain functions in timedomain/SignalAnalysis.h and frequency/Spectrum.h.
#pragma once

#include <QString>
#include <memory>

#include "audio/ResultCodes.h"
#include "resources/ControlIds.h"
#include "scope/ScopeModel.h"
#include "scope/ScopePort.h"

class DuplexEngine;

class ScopeState {
public:
    static constexpr int kSampleCount = ScopeModel::kSampleCount;
    static constexpr int kSpectrumSize = ScopeModel::kSpectrumSize;

    // `engine` is the duplex engine the program made for this form; without
    // one the controller gets an engine with no sound back end (for drawing
    // and control tests). The engine's newest block lands in its sink's
    // m_rawBlock, which the display tick converts. `port`: the window the
    // controller asks for drawing and the form's fields; nullptr: none
    // (nothing is drawn or shown). The port must outlive the controller's
    // use of it.
    explicit ScopeState(std::shared_ptr<DuplexEngine> engine = nullptr, ScopePort* port = nullptr);
    virtual ~ScopeState();
    ScopeState(const ScopeState&) = delete;
    ScopeState& operator=(const ScopeState&) = delete;

    // What the scope shows and how.
    ScopeModel m_model;

    // ---- Display tick pieces (scope/) ---------------------------------------
    // Converts the first 3600 frames of the engine's m_rawBlock into the
    // model's m_left and m_right; the fresh arrays have no coupled copy yet.
    void ConvertBlock();
    // The timer-1 tick; `OnRefreshView` redraws both panes from stored data.
    void OnDisplayTick();
    void OnRefreshView();

    // ---- Drawing (scope/; the renderers are timedomain::DrawTimePane and
    // frequency::DrawFrequencyPane) ------------------------------------------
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
    // Puts a selection (ScopeModel::FormSelection) into the model and the
    // form's Rch button.
    void PutSelection(const ScopeModel::FormSelection& selection);
    // The form's selection that shows the measuring format's blocks: 16
    // bits, its channels, its rate on the axes (16-bit ranges when the
    // form's own was 8-bit).
    void ShowMeasuringSelection();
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
    // Rewrites the time-pane readouts that depend on the format (Y-Rng text,
    // axis top, bottom and right texts) from the current settings and rate,
    // without marking any control as used. Called after a format change.
    void UpdateTimeReadoutsForFormat();

private:
    std::shared_ptr<DuplexEngine> m_engine;
    ScopePort* m_port;
};
