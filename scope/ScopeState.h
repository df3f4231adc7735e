// The scope's one record of program state and the operations that work on it.
//
// CVantorView (the form widget) derives from ScopeState and supplies the few
// things only a window can do through the virtual hooks at the end: opening a
// pane for drawing, reading an up-down control, the data-exchange pass, the
// display timer, enabling a control and telling the user something. Everything
// else (engine, block transfer, trigger, coupling, renderers, spectrum, control
// handlers, display tick) is written against this class so it can be tested
// and measured without a window: tests derive a small host from it.
//
// Member definitions live beside their subsystem:
//   scope/       Set Format and Sound On/Off (the engine itself is the
//                DuplexEngine of audio/, handed to the state)
//   timedomain/  FindTrigger, ApplyCoupling, DrawTimePane, RedrawTimePane,
//                time-pane control handlers
//   frequency/   ComputeSpectrum, DrawFrequencyPane, RedrawFrequencyPane,
//                frequency-pane control handlers
//   scope/       construction, ConvertBlock, display tick, Refresh View
#pragma once

#include <QString>
#include <cstdint>
#include <memory>

#include "audio/ResultCodes.h"
#include "platform/AutoResetEvent.h"

class DuplexEngine;
class PaneSurface;
class QWidget;

// Control ids of the form and of the commands the scope answers.
namespace ctl {
constexpr int StartStop = 1000, SetFormat = 1001, TimePane = 1003, FreqPane = 1007,
              RefreshView = 1016, Trigger = 1026, SweepPeriod = 1027,
              TriggerText = 1030, TriggerPos = 1031, SweepPeriodText = 1032, SweepPeriodPos = 1033,
              TimeXRangeText = 1034, TimeXRangePos = 1035, TimeXRange = 1036, SoundOnOff = 1037,
              TimeXDelayText = 1038, DcCoupling = 1039, AcCoupling = 1040, TimeXDelayPos = 1041,
              TimeXDelay = 1042, TimeYShiftText = 1043, TimeYShiftPos = 1044, TimeYShift = 1045,
              TimeCursor1YText = 1046, TimeCursor1YPos = 1047, TimeCursor1Y = 1048,
              TimeCursor2YText = 1049, TimeCursor2YPos = 1050, TimeCursor2Y = 1051,
              TimeCursor1XText = 1052, TimeCursor1XPos = 1053, TimeCursor1X = 1054,
              TimeCursor2XText = 1055, TimeCursor2XPos = 1056, TimeCursor2X = 1057,
              FreqYRangeText = 1058, FreqYRangePos = 1059, FreqYRange = 1060,
              FreqYShiftText = 1061, FreqYShiftPos = 1062, FreqYShift = 1063,
              FreqXRangeText = 1064, FreqXRangePos = 1065, FreqXRange = 1066,
              FreqXShiftText = 1067, FreqXShiftPos = 1068, FreqXShift = 1069,
              FreqCursor1YText = 1070, FreqCursor1YPos = 1071, FreqCursor1Y = 1072,
              FreqCursor2YText = 1073, FreqCursor2YPos = 1074, FreqCursor2Y = 1075,
              FreqCursor1XText = 1076, FreqCursor1XPos = 1077, FreqCursor1X = 1078,
              FreqCursor2XText = 1079, FreqCursor2XPos = 1080, FreqCursor2X = 1081,
              TimeYRangeText = 1082, TimeYRangePos = 1083, TimeYRange = 1084,
              FreqAxisRight = 1085, FreqAxisTop = 1086, TimeAxisRight = 1087, TimeAxisTop = 1088,
              TimeAxisBottom = 1089, FreqAxisBottom = 1090, FreqAxisLeft = 1091,
              Lch = 1094, Rch = 1095, SingleSweep = 1096, TriggerEnable = 1097;
}  // namespace ctl


class ScopeState {
public:
    static constexpr int kSampleCount = 3600;    // frames per display block
    static constexpr int kRawBlockBytes = 44100; // size of m_rawBlock
    static constexpr int kSpectrumSize = 512;

    // `engine` is the duplex engine the program made for this form; without
    // one the state gets an engine with no sound back end (for drawing and
    // control tests). The engine's newest block lands in m_rawBlock.
    explicit ScopeState(std::shared_ptr<DuplexEngine> engine = nullptr);
    virtual ~ScopeState();
    ScopeState(const ScopeState&) = delete;
    ScopeState& operator=(const ScopeState&) = delete;

    // ---- Form-bound values (mirrored by the data exchange) ----------------
    int m_triggerPos = 0;
    QString m_triggerText = QStringLiteral("   0");
    int m_timeYRangePos = 0;
    QString m_timeYRangeText = QStringLiteral("    50");
    QString m_timeXRangeText = QStringLiteral("  x1");
    int m_timeXRangePos = 0;
    int m_couplingRadio = 0;  // 0 = DC, 1 = AC
    QString m_timeXDelayText = QStringLiteral("   0");
    int m_timeXDelayPos = 0;
    int m_timeYShiftPos = 0;
    QString m_timeYShiftText = QStringLiteral("   0");
    QString m_timeCursor1YText = QStringLiteral("   0");
    int m_timeCursor1YPos = 0;
    QString m_timeCursor2YText = QStringLiteral("   0");
    QString m_timeCursor1XText = QStringLiteral("   0");
    int m_timeCursor1XPos = 0;
    int m_timeCursor2YPos = 0;
    QString m_timeCursor2XText = QStringLiteral("   0");
    int m_timeCursor2XPos = 0;
    QString m_freqYRangeText = QStringLiteral("    10");
    int m_freqYRangePos = 0;
    QString m_freqYShiftText = QStringLiteral("   0");
    int m_freqYShiftPos = 0;
    QString m_freqXRangeText = QStringLiteral("  x1");
    int m_freqXRangePos = 0;
    QString m_freqXShiftText = QStringLiteral("   0");
    int m_freqXShiftPos = 0;
    QString m_freqCursor1YText = QStringLiteral("   0");
    int m_freqCursor1YPos = 0;
    QString m_freqCursor2YText = QStringLiteral("   0");
    int m_freqCursor2YPos = 0;
    QString m_freqCursor1XText = QStringLiteral("   0");
    int m_freqCursor1XPos = 0;
    QString m_freqCursor2XText = QStringLiteral("   0");
    int m_freqCursor2XPos = 0;
    QString m_sweepPeriodText = QStringLiteral(" 200");
    int m_sweepPeriodPos = 0;
    QString m_freqAxisRightText;
    QString m_freqAxisTopText;
    QString m_timeAxisRightText;
    QString m_timeAxisTopText;
    QString m_timeAxisBottomText;
    QString m_freqAxisBottomText;
    QString m_freqAxisLeftText;
    int m_channelRadio = 0;  // 0 = Lch, 1 = Rch
    int m_triggerEnableCheck = 0;

    // ---- Display state, settings and flags ---------------------------------
    int m_firstTickDone = 0;
    double m_dcMean = 0.0;
    int m_sampleCount = kSampleCount;
    int m_freqXShift = 0;
    int m_freqXZoom = 1;
    int m_freqYShift = 0;
    int m_freqCursor1X = 0, m_freqCursor2X = 0;
    int m_timeCursor1X = 0, m_timeCursor2X = 0;
    int m_freqCursor1Y = 0, m_freqCursor2Y = 0;
    int m_timeCursor1Y = 0, m_timeCursor2Y = 0;
    int m_timeYShift = 0;
    int m_timeXDelay = 0;
    int m_printing = 0;
    int m_singleSweep = 0;
    int m_acCoupling = 0;
    int m_playbackOn = 1;
    int m_running = 0;

    // Ready flags: set by the initial update once the control has its range
    // and start position; a change handler acts only while its flag is 1.
    int m_sweepPeriodReady = 0, m_triggerReady = 0, m_timeYRangeReady = 0,
        m_timeXRangeReady = 0, m_timeXDelayReady = 0, m_timeYShiftReady = 0,
        m_timeCursor1XReady = 0, m_timeCursor2XReady = 0, m_timeCursor1YReady = 0,
        m_timeCursor2YReady = 0, m_freqYRangeReady = 0, m_freqYShiftReady = 0,
        m_freqXRangeReady = 0, m_freqXShiftReady = 0, m_freqCursor1YReady = 0,
        m_freqCursor2YReady = 0, m_freqCursor1XReady = 0, m_freqCursor2XReady = 0;
    // Touched flags: set for good by the first effective change; while 0 the
    // renderers draw the matching axis value or omit the cursor readout.
    int m_timeYRangeTouched = 0, m_timeXRangeTouched = 0, m_timeYShiftTouched = 0,
        m_timeCursor1XTouched = 0, m_timeCursor2XTouched = 0, m_timeCursor1YTouched = 0,
        m_timeCursor2YTouched = 0, m_freqYRangeTouched = 0, m_freqYShiftTouched = 0,
        m_freqXRangeTouched = 0, m_freqXShiftTouched = 0, m_freqCursor1YTouched = 0,
        m_freqCursor2YTouched = 0, m_freqCursor1XTouched = 0, m_freqCursor2XTouched = 0;

    int m_timeXRangeDiv = 1, m_timeXRangeMul = 1;  // C and d of the time trace
    int m_triggerLevel = 0;
    int m_triggerIndex = 0;
    int m_triggerFound = 1;
    int m_triggerEnabled = 0;
    int m_sweepPeriodMs = 200;
    int m_started = 0;
    int m_freqYRangeValue = 10;
    int m_timeYRangeValue = 50;
    int m_channel = 0;     // 0 = first array, 1 = second
    int m_rateIndex = 0;   // 0, 1, 2 = 11025, 22050, 44100 Hz
    int m_stereo = 0;
    int m_sixteenBit = 0;
    int m_paneExtentX = 360, m_paneExtentY = 100;
    int m_drawEnabled = 0;

    // ---- Sample data --------------------------------------------------------
    double m_spectrum[kSpectrumSize] = {};
    double m_sampleRate = 11025.0;
    uint8_t m_rawBlock[kRawBlockBytes];  // first 22048 bytes preset to 128
    double m_left[kSampleCount] = {};
    double m_right[kSampleCount] = {};

    // ---- Audio-engine state kept in the view -------------------------------
    AutoResetEvent m_notifyEvent;
    int m_streamsStarted = 0;
    int m_quit = 0;

    // The array the panes show and analyse: m_left for channel 0, else m_right.
    double* ShownArray() { return m_channel == 0 ? m_left : m_right; }

    // ---- Display tick pieces (scope/) ---------------------------------------
    // Converts the first 3600 frames of m_rawBlock into m_left and m_right.
    void ConvertBlock();
    // The timer-1 tick; `OnRefreshView` redraws both panes from stored data.
    void OnDisplayTick();
    void OnRefreshView();

    // ---- Trigger and coupling (timedomain/) --------------------------------
    int FindTrigger(const double* a, int level);
    void ApplyCoupling(double* a);

    // ---- Renderers (timedomain/, frequency/) --------------------------------
    void DrawTimePane(PaneSurface& dc, int x0, int y0, const double* d);
    void RedrawTimePane();
    void ComputeSpectrum(const double* x);
    void DrawFrequencyPane(PaneSurface& dc, int x0, int y0, const double* spectrum);
    void RedrawFrequencyPane();

    // ---- The duplex engine ----------------------------------------------------
    DuplexEngine& Engine() const { return *m_engine; }
    const std::shared_ptr<DuplexEngine>& EngineHandle() const { return m_engine; }
    // Applies the selection (m_rateIndex, m_stereo, m_sixteenBit) to the
    // engine: ApplySoundFormat with its PCM record.
    HRESULT32 ApplySelectedFormat();
    // Set Format and Sound On/Off buttons (scope/FormatCommands.cpp).
    void OnSetFormat();
    void OnSoundOnOff();

    // ---- Control handlers (timedomain/, frequency/) -------------------------
    void OnChangeSweepPeriod();
    void OnChangeTriggerLevel();
    void OnChangeTimeYRange();
    void OnChangeTimeYShift();
    void OnChangeTimeXRange();
    void OnChangeTimeXDelay();
    void OnChangeTimeCursor1Y();
    void OnChangeTimeCursor2Y();
    void OnChangeTimeCursor1X();
    void OnChangeTimeCursor2X();
    void OnDcCoupling();
    void OnAcCoupling();
    void OnLch();
    void OnRch();
    void OnSingleSweep();
    void OnTriggerEnable();
    void OnChangeFreqYRange();
    void OnChangeFreqYShift();
    void OnChangeFreqXRange();
    void OnChangeFreqXShift();
    void OnChangeFreqCursor1Y();
    void OnChangeFreqCursor2Y();
    void OnChangeFreqCursor1X();
    void OnChangeFreqCursor2X();

    // ---- Window hooks, supplied by the form (and by test hosts) -------------
    // Opens pane `paneId` (ctl::TimePane or ctl::FreqPane) for drawing with the
    // screen mapping set; nullptr when there is nothing to draw on.
    virtual PaneSurface* OpenPane(int paneId);
    virtual void ClosePane(PaneSurface* surface);
    // Current position of up-down control `spinId`.
    virtual int SpinPos(int spinId);
    // Data exchange: save = true reads the controls into the members, false
    // writes the members into the controls. Returns false when a read failed.
    virtual bool UpdateData(bool save);
    // (Re)arms display timer 1 at `ms` milliseconds.
    virtual void SetDisplayTimer(int ms);
    virtual void EnableControl(int id, bool enable);
    // Tells the user something went wrong (a modal message in the form).
    virtual void ShowError(const QString& text);
    // Parent for modal dialogs opened by handlers; nullptr without a window.
    virtual QWidget* DialogParent();
    // Invalidates the whole form with erase: its next paint runs the paint
    // steps, so the next display tick redraws both panes.
    virtual void InvalidateForm();

    // ---- Frequency pane: additions (frequency/) -------------------------------
    // Brings the frequency pane's stale readouts up to date after a sound-format
    // change (new m_sampleRate and m_freqYRangeValue, spins not moved): the Y-Rng
    // own text and those axis fields (m_freqAxis*Text) that a control has
    // already written, in the format of the control that wrote them last. Sets
    // no touched flag, runs no data exchange and redraws nothing.
    void UpdateFreqReadoutsForFormat();
    // 1 when Y-Shift wrote m_freqAxisTopText / m_freqAxisBottomText last
    // ("%5.2f"), 0 when Y-Rng did ("%5d").
    int m_freqYAxisDecimals = 0;

    // ---- Time-domain additions (timedomain/) --------------------------------
    // The stored array that currently lacks the mean held in m_dcMean, and over
    // how many leading values it was removed; nullptr / 0 when none does. AC
    // coupling sets them, the DC pass adds the mean back once and clears them,
    // so redraws of a frozen display never add the mean twice.
    double* m_meanRemovedFrom = nullptr;
    int m_meanRemovedCount = 0;
    // Rewrites the time-pane readouts that depend on the format (Y-Rng text,
    // axis top, bottom and right texts) from the current settings and rate,
    // without marking any control as used. Called after a format change.
    void UpdateTimeReadoutsForFormat();

    // ---- Format selection additions ---------------------------------------------
    // 1 once a sound format has been applied to the engine successfully.
    int m_formatApplied = 0;

private:
    std::shared_ptr<DuplexEngine> m_engine;
};
