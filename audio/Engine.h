// The duplex engine: one object that owns the sound layer, the capture ring,
// the two output rings, the ring offsets and the counters. The program makes
// it and hands it to the scope form; tests make their own on the virtual
// layer.
//
// Operations and their order: InitSoundDevices once; ApplySoundFormat one or
// more times; CreateOutputBuffers once; StartStreams; then one TransferBlock
// per wake of the notification event (StartStreams runs again from inside it
// when the output was lost); ReleaseSoundDevices at the end. Every operation
// answers a result code (negative = failure, 0 = success) and leaves a
// readable text of a failure in ErrorText(). After a failed opening, format
// or ring creation the later operations are refused with E_FAIL32 and make no
// layer call.
//
// Ring geometry: the capture ring holds 16 blocks and carries a notification
// at the last byte of each; the monitor and staging rings hold 8 blocks each.
// All offsets are byte offsets and stay on block boundaries.
//
// Block transfer: each wake moves every complete block waiting in the
// capture ring, oldest first, through the staging ring to the monitor ring
// and to the block observers; only the newest block of a wake is copied into
// the block sink (the raw block the scope's display reads). In a measuring
// format (one the form does not offer) the sink gets the block converted to
// 16 bits, and a block holding NaN or infinite samples is refused: it moves
// on as silence, counted, with the reason in InputRefusal. Blocks the
// capture ring overwrote
// before they were read are counted as lost (never skipped silently).
//
// Threads: every member runs on the UI thread.
#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/BlockSink.h"
#include "audio/OutputSource.h"
#include "audio/RingGeometry.h"
#include "audio/ResultCodes.h"
#include "audio/SoundLayer.h"
#include "platform/AutoResetEvent.h"

constexpr int kRestoreGiveUpMs = 2000;   // a lost output buffer is retried this long
constexpr int kRestorePauseMs = 10;      // pause after a buffer-lost answer

// Bytes per block for a capture format: an eighth of a second (whole frames)
// for 32768 bytes a second or more, else 4096 bytes (whole frames).
uint32_t BlockBytesFor(const PcmFormat& format);

// Sees every block the engine moves.
class BlockObserver {
public:
    virtual ~BlockObserver() = default;
    // Called on the UI thread for every block moved, oldest first, with the
    // block's bytes (valid only during the call) in the engine's format.
    // Must not call back into the engine's block transfer.
    virtual void OnBlock(const uint8_t* data, uint32_t bytes, const PcmFormat& format) = 0;
};

// What happened to the blocks since InitSoundDevices (kept after
// ReleaseSoundDevices for statistics).
struct EngineCounters {
    uint64_t blocksTransferred = 0;  // moved to the monitor ring and the observers
    uint64_t blocksLost = 0;         // overwritten in the capture ring before being read
    uint64_t overruns = 0;           // wakes that found the capture ring overrun
    uint64_t wakes = 0;              // TransferBlock calls that moved or checked blocks
    uint64_t catchUpWakes = 0;       // wakes that moved more than one block
    uint64_t restarts = 0;           // streams restarted after a lost output
    // Measuring formats only (the classic ones are passed as they are):
    uint64_t blocksRefused = 0;      // held NaN or infinite samples: moved as silence
    uint64_t samplesClipped = 0;     // integers at their extremes, floats beyond 1.0
};

class DuplexEngine {
public:
    // `layer` is the back end the next InitSoundDevices opens; nullptr
    // leaves the engine without one (InitSoundDevices then fails).
    explicit DuplexEngine(std::shared_ptr<SoundLayer> layer = nullptr);
    ~DuplexEngine();
    DuplexEngine(const DuplexEngine&) = delete;
    DuplexEngine& operator=(const DuplexEngine&) = delete;

    // The back end the next InitSoundDevices uses; changing it releases the
    // devices open on the old one.
    void SetSoundLayer(std::shared_ptr<SoundLayer> layer);
    const std::shared_ptr<SoundLayer>& Layer() const { return m_chosenLayer; }

    // ---- Operations, in calling order ------------------------------------------
    // Opens the default playback and capture devices of the chosen layer.
    // Running it again first releases what the previous opening made.
    HRESULT32 InitSoundDevices();
    // Applies a selection (the same record for capture and playback).
    HRESULT32 ApplySoundFormat(const PcmFormat& selection);
    // Sets the playback format, derives the block geometry and replaces the
    // capture ring. A format that cannot be applied leaves the previous
    // geometry, ring and format in force.
    HRESULT32 SetupCaptureBuffer(const PcmFormat& capture, const PcmFormat& primary);
    // Both output rings (all or nothing) and the 16 notification positions,
    // each of which sets the notification event (NotifyEvent()).
    HRESULT32 CreateOutputBuffers();
    // Restores lost outputs, realigns on the capture cursor, starts capture,
    // silences both output rings and plays the monitor ring.
    HRESULT32 StartStreams();
    // 1 when there was nothing to restore, 0 once restored, negative when it
    // could not be (gives up after about two seconds of buffer-lost answers).
    HRESULT32 RestoreLostBuffer(SoundOutputBuffer* buffer);
    // Releases every sound object; always 0.
    HRESULT32 ReleaseSoundDevices();
    // One wake: moves every complete block waiting (see above).
    HRESULT32 TransferBlock();

    // Sound On/Off: stops or plays the monitor ring (nothing when the rings
    // do not exist). Answers the layer's code.
    HRESULT32 StopMonitor();
    HRESULT32 PlayMonitor();

    // The wake-up event the capture ring sets at each block end: the run
    // loop creates it before the rings exist and waits on it.
    AutoResetEvent& NotifyEvent() { return m_notifyEvent; }
    // The newest block moved (its m_rawBlock), which the display converts.
    BlockSink& Sink() { return m_sink; }
    const BlockSink& Sink() const { return m_sink; }
    // Observers see every block moved; adding or removing allocates at most
    // here, never while blocks move. An observer may not add or remove
    // observers from OnBlock.
    void AddBlockObserver(BlockObserver* observer);
    void RemoveBlockObserver(BlockObserver* observer);
    // While set, each output block is asked of `source` first (the signal
    // generator); the monitor's block plays whenever it answers false.
    // nullptr: the monitor only. The source must outlive its use here.
    void SetOutputSource(OutputSource* source) { m_outputSource = source; }
    OutputSource* GetOutputSource() const { return m_outputSource; }

    // ---- State ---------------------------------------------------------------------
    // Readable text of the most recent failure (InitSoundDevices clears it).
    const QString& ErrorText() const { return m_errorText; }
    const EngineCounters& Counters() const { return m_counters; }
    // Why the newest refused block was refused ("The input was refused: it
    // holds samples that are not numbers (NaN)"); empty when none was.
    const QString& InputRefusal() const { return m_inputRefusal; }
    // The format the sound server runs the input device at, as the back end
    // read it (rate 0 when it could not), and whether the server resamples
    // the capture stream to the applied rate (both kept after release, for
    // statistics).
    PcmFormat InputDeviceFormat() const;
    bool ResampledByServer() const;
    // The monitor output as the back end saw it (zeros before the rings exist
    // and after release: the last figures are kept).
    MonitorCounters MonitorStats() const;
    // The input's hold-ups by the sound server (kept after release alike).
    InputHoldUps InputStats() const;
    bool DevicesOpen() const { return m_soundDevice && m_captureDevice; }
    bool FormatApplied() const { return m_formatApplied; }
    bool OutputBuffersExist() const { return m_monitorBuffer && m_stagingBuffer; }
    // The capture ring's format once applied.
    const PcmFormat& Format() const { return m_appliedFormat; }
    uint32_t BlockBytes() const { return m_blockBytes; }
    uint32_t CaptureBufferBytes() const { return m_captureBufferBytes; }
    uint32_t OutputBufferBytes() const { return m_outputBufferBytes; }
    uint32_t CaptureReadOffset() const { return m_captureReadOffset; }
    uint32_t OutputWriteOffset() const { return m_outputWriteOffset; }
    const SoundNotifyPosition* NotifyPositions() const { return m_notifyPositions; }
    // The layer's objects, for tests and diagnostics.
    SoundCaptureBuffer* CaptureBuffer() const { return m_captureBuffer.get(); }
    SoundOutputBuffer* MonitorBuffer() const { return m_monitorBuffer.get(); }
    SoundOutputBuffer* StagingBuffer() const { return m_stagingBuffer.get(); }

private:
    HRESULT32 CallFailed(HRESULT32 code);
    HRESULT32 Refused(const QString& text);
    // Refused for want of devices, with the reason the opening failed.
    HRESULT32 RefusedWithoutDevices();
    // Moves the block at the read offset; `tap` copies it into the sink.
    HRESULT32 MoveOneBlock(bool tap);
    // Counts a measuring format's clipped samples and refuses a block with
    // NaN or infinite ones (silences it).
    void CheckMeasuringBlock(uint8_t* block, uint32_t length);

    std::shared_ptr<SoundLayer> m_chosenLayer;  // the next InitSoundDevices opens this
    std::shared_ptr<SoundLayer> m_soundLayer;   // in use, from InitSoundDevices to release
    std::unique_ptr<SoundPlaybackDevice> m_soundDevice;   // default output
    std::unique_ptr<SoundCaptureDevice> m_captureDevice;  // default input
    std::unique_ptr<SoundCaptureBuffer> m_captureBuffer;  // 16-block capture ring
    std::unique_ptr<SoundOutputBuffer> m_monitorBuffer;   // played output ring
    std::unique_ptr<SoundOutputBuffer> m_stagingBuffer;   // never played; each block passes it
    SoundNotifyPosition m_notifyPositions[kNotifyCount];

    uint32_t m_blockBytes = 0;          // bytes moved per notification
    uint32_t m_captureBufferBytes = 0;  // 16 blocks
    uint32_t m_outputBufferBytes = 0;   // 8 blocks
    uint32_t m_captureReadOffset = 0;   // where the next block is read in the capture ring
    uint32_t m_outputWriteOffset = 0;   // where the next block is written in both output rings
    // Where the read offset stands in the capture ring's running byte count
    // (SoundCaptureBuffer::GetCapturedBytes); set by StartStreams.
    int64_t m_readTotal = 0;

    PcmFormat m_appliedFormat;  // the capture ring in use, to give back after a refused format
    bool m_formatApplied = false;
    QString m_errorText;
    QString m_openErrorText;  // why the last InitSoundDevices failed
    QString m_inputRefusal;
    PcmFormat m_lastDeviceFormat;   // the input device's, kept after release
    uint32_t m_lastCaptureRate = 0;  // the last capture ring's rate, kept after release
    EngineCounters m_counters;
    mutable MonitorCounters m_lastMonitorStats;
    mutable InputHoldUps m_lastInputStats;

    AutoResetEvent m_notifyEvent;
    BlockSink m_sink;
    std::vector<BlockObserver*> m_observers;
    OutputSource* m_outputSource = nullptr;
};
