// What the analyzer shows, without any widget: the recent history of the
// captured stream, the trigger and the trace it picks, the measurements of
// each channel and the spectrum with its distortion figures. Fed with every
// block the engine moves (OnBlock, on the UI thread); the analyzer window and
// the scripted run read it.
//
// Work is done when asked: UpdateTrace and UpdateSpectrum at the display
// rate for the views that are visible, Measure when the table or a file
// needs it. Spectra are taken over the stream in hops of
// size * (1 - overlap) frames, so averaging does not depend on the display
// rate.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "audio/Engine.h"
#include "analyzer/LiveLevels.h"
#include "audio/SoundLayer.h"
#include "frequency/SpectrumAnalyzer.h"
#include "timedomain/Measurements.h"
#include "timedomain/SampleHistory.h"
#include "timedomain/StreamTrigger.h"

class AnalyzerModel : public BlockObserver {
public:
    static constexpr int kChannels = 2;

    AnalyzerModel();

    // One block of the stream as the engine moved it. Allocates nothing.
    void OnBlock(const uint8_t* data, uint32_t bytes, const PcmFormat& format) override;
    // Takes spectra as blocks arrive instead of when UpdateSpectrum is
    // called (a scripted run averages over its whole length this way).
    void SetSpectrumFollowsBlocks(bool on) { m_spectrumOnBlock = on; }

    const timedomain::SampleHistory& History() const { return m_history; }

    // ---- A held acquisition (a capture file's) ---------------------------------
    // Takes `frames` interleaved frames in full-scale units as the history,
    // numbered from `first`, in their format (`bits` as History().Bits():
    // 8 or 16 given as the codes' values, 24, 32 or 0 for float), and holds
    // them: blocks from the stream are let go by until Release, and no
    // spectrum is taken from the held frames (RestoreSpectrum gives those).
    void Hold(const float* interleaved, size_t frames, uint32_t rate, int channels, int bits, uint64_t first);
    // Stream blocks come in again; the first one starts a new history.
    void Release();
    bool Held() const { return m_held; }
    // The spectrum state of `channel` (2: the math trace's) as saved;
    // false when it does not fit the current spectrum settings.
    bool RestoreSpectrum(int channel, int count, std::span<const double> average, std::span<const double> latest,
                         std::span<const double> peak);
    // Channels in the stream (0 before the first block).
    int Channels() const { return m_history.Channels(); }
    double Rate() const { return m_history.Rate(); }

    // ---- Calibration -------------------------------------------------------
    void SetCalibration(int channel, const timedomain::Calibration& c) { m_cal[size_t(channel)] = c; }
    const timedomain::Calibration& Calibration(int channel) const { return m_cal[size_t(channel)]; }

    // ---- Scope trace ---------------------------------------------------------
    // A new trace length or trigger settings; the trace buffer is resized
    // here (only when the length grows), never per update.
    void SetTrigger(const timedomain::TriggerSettings& s);
    const timedomain::TriggerSettings& Trigger() const { return m_trigger.Settings(); }
    void ArmSingle() { m_trigger.Arm(); }
    // Runs the trigger over the frames that arrived and copies a new trace
    // out of the history. Answers whether the trace changed.
    bool UpdateTrace();
    const timedomain::TriggerResult& TraceState() const { return m_trigger.Last(); }
    // The trace of `channel`, Trigger().traceFrames samples in full-scale
    // units (empty until the first trace), and where its trigger point is.
    const std::vector<float>& Trace(int channel) const { return m_trace[size_t(channel)]; }
    bool HasTrace() const { return m_traceValid; }

    // ---- Measurements ------------------------------------------------------
    // The measurements of the newest `seconds` of `channel` (as much as is
    // held when less), in the channel's calibration. No values for a channel
    // the stream does not carry. Where the crossings are uneven the
    // frequency is the spectrum's fundamental when it has a clear one
    // (a tone near half the rate), else none (noise).
    timedomain::Measurements Measure(int channel, double seconds = 1.0) const;

    // ---- Spectrum ----------------------------------------------------------
    void SetSpectrum(const frequency::SpectrumSettings& s);
    const frequency::SpectrumSettings& Spectrum() const { return m_analyzer[0].Settings(); }
    // Transforms every hop that arrived since the last call (at most the
    // newest second's worth when far behind). Answers whether a new
    // spectrum was taken.
    bool UpdateSpectrum();
    const frequency::SpectrumAnalyzer& Analyzer(int channel) const { return m_analyzer[size_t(channel)]; }
    void ResetPeakHold();
    void ResetAverage();
    // The spectrum of a math trace of the two channels (0: none, else 1 +
    // timedomain::MathOp), taken with the channels' from the same frames.
    void SetMath(int op);
    int Math() const { return m_math; }
    const frequency::SpectrumAnalyzer& MathAnalyzer() const { return m_mathAnalyzer; }
    frequency::DistortionFigures Distortion(int channel) const;
    // The offset from dBFS to the channel's level unit: 0, or to dBV with a
    // calibration.
    double DbOffset(int channel) const;

    // ---- Levels and loudness -------------------------------------------------
    // Meters every frame as it arrives (OnBlock).
    const LiveLevels& Levels() const { return m_levels; }
    LiveLevels& Levels() { return m_levels; }

private:
    timedomain::SampleHistory m_history;
    LiveLevels m_levels;
    std::array<timedomain::Calibration, kChannels> m_cal;
    timedomain::StreamTrigger m_trigger;
    std::array<std::vector<float>, kChannels> m_trace;
    bool m_traceValid = false;
    std::array<frequency::SpectrumAnalyzer, kChannels> m_analyzer;
    frequency::SpectrumAnalyzer m_mathAnalyzer;
    int m_math = 0;
    std::vector<double> m_frame;      // one transform's input
    std::vector<double> m_frameB;     // the right channel's, for the math spectrum
    uint64_t m_spectrumNext = 0;      // first frame of the next transform
    uint64_t m_lastSpectrumEnd = 0;
    uint64_t m_historyTotalSeen = 0;
    bool m_spectrumOnBlock = false;
    bool m_held = false;
    std::vector<float> m_blockFloats;  // a measuring format's block in full-scale units
};
