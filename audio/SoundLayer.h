// The sound layer: what the duplex engine needs of a sound system, as a small
// set of abstract objects.
//
//   SoundLayer           one back end (PulseAudio, the virtual one of the
//                        tests, ...); made ready by Initialize, ended by
//                        Uninitialize; opens the default devices.
//   SoundPlaybackDevice  the default output: takes the format it plays in and
//                        creates output rings.
//   SoundCaptureDevice   the default input: creates the capture ring.
//   SoundCaptureBuffer   a looping capture ring with a capture cursor and
//                        block-end notification positions that set an
//                        auto-reset event.
//   SoundOutputBuffer    an output ring with a settable play cursor, looping
//                        play and stop, region lock and unlock, a status with a
//                        lost bit and a restore.
//
// Every call answers a 32-bit result code (negative = failure). A failing
// call also leaves a readable text in its layer (LastErrorText), such as "No
// capture device found" or the sound server's own error string.
//
// Threads: every call is made from the UI thread. A back end may move bytes
// on a thread of its own; it then sets the notification event from there.
#pragma once

#include <QString>
#include <cstdint>
#include <memory>

#include "platform/AutoResetEvent.h"
#include "audio/ResultCodes.h"
#include "audio/SampleFormat.h"

class OutputFile;
struct SoundFileInfo;

// One linear PCM format: the meaning of the 18-byte wave-format record, and
// the sample type beyond it.
struct PcmFormat {
    uint32_t rate = 0;            // frames per second (EngineRates)
    uint16_t channels = 0;        // 1 or 2; frames interleave left first
    uint16_t bits = 0;            // the sample's container: 8 (unsigned, 0x80 = zero),
                                  // 16 (signed LE), 24 or 32 (see `sample`)
    uint16_t blockAlign = 0;      // bytes per frame: channels * bits / 8
    uint32_t avgBytesPerSec = 0;  // rate * blockAlign
    SampleType sample = SampleType::U8;  // what the bytes of a sample mean

    // Integer samples of `bits` (8, 16, 24 packed or 32).
    static PcmFormat Make(uint32_t rate, int channels, int bits);
    static PcmFormat Make(uint32_t rate, int channels, SampleType sample);
    // The scope's selection: rate index 0, 1, other = 11025, 22050, 44100 Hz;
    // stereo 0 = one channel; sixteenBit 0 = 8 bits.
    static PcmFormat FromSelection(int rateIndex, int stereo, int sixteenBit);
    // One of the twelve classic formats the scope's form offers.
    bool IsSupported() const;
    // One of the formats the engine and its back ends run: every engine
    // rate, one or two channels, any sample type, except 8-bit samples
    // outside the classic rates.
    bool IsEngineFormat() const;
    // A classic format: the form's own 8- or 16-bit ones at its three rates.
    bool IsClassic() const { return IsSupported(); }
    uint8_t SilenceByte() const { return SilenceByteOf(sample); }
    // "48000 Hz f32 stereo".
    QString Describe() const;
    bool operator==(const PcmFormat&) const = default;
};

// A capture notification: `event` is set each time the capture cursor passes
// byte `offset` of the ring (that byte has been written).
struct SoundNotifyPosition {
    uint32_t offset = 0;
    const AutoResetEvent* event = nullptr;
};

// What happened to a played output ring, as far as its back end can tell.
struct MonitorCounters {
    uint64_t underruns = 0;         // times the program had nothing to play and gave silence
    uint64_t skips = 0;             // times it skipped sound to catch up with the writes
    uint64_t serverUnderflows = 0;  // the sound server ran out of data to play
    uint64_t serverOverflows = 0;   // the sound server got more than it could hold
    uint64_t deviceMoves = 0;       // the server moved the output to another device (its own was removed)
    uint64_t startOvers = 0;        // the playout dropped what the server held and began again with its lead
};

// Output buffer status bits.
constexpr uint32_t kSoundStatusPlaying = 1;
constexpr uint32_t kSoundStatusBufferLost = 2;
constexpr uint32_t kSoundStatusLooping = 4;

// Stretches of a run in which the sound server held the input up: nothing
// arrived for at least kInputHoldUpUs while this program's own sound thread
// kept its time, so the server, not the program, stopped. What the server
// hands over for such a stretch afterwards (silence it made up, or nothing)
// is not the sound that was played meanwhile.
constexpr int64_t kInputHoldUpUs = 300000;
struct InputHoldUps {
    uint64_t count = 0;
    uint64_t totalUs = 0;  // their lengths summed
};

class SoundCaptureBuffer {
public:
    virtual ~SoundCaptureBuffer() = default;
    // The format the ring really has.
    virtual HRESULT32 GetFormat(PcmFormat& format) = 0;
    // Replaces the notification positions (at most 16).
    virtual HRESULT32 SetNotificationPositions(int count, const SoundNotifyPosition* positions) = 0;
    // Byte offset in the ring where the next captured byte will go.
    virtual HRESULT32 GetCurrentPosition(uint32_t& captureCursor) = 0;
    // Bytes captured into the ring since it was made: a running count that
    // never wraps, so a reader can tell how much arrived since it last looked
    // (and whether the ring was overrun). Fails when the input has stopped
    // delivering (a stalled device).
    virtual HRESULT32 GetCapturedBytes(uint64_t& total) = 0;
    // Starts capturing, looping over the ring.
    virtual HRESULT32 Start() = 0;
    // Read access to `length` bytes from `offset`: the first region only, so
    // `regionLength` is shorter when the range passes the end of the ring.
    virtual HRESULT32 Lock(uint32_t offset, uint32_t length, uint8_t*& region,
                           uint32_t& regionLength) = 0;
    virtual HRESULT32 Unlock(uint8_t* region, uint32_t length) = 0;
    // The hold-ups the back end saw since Start (none where it cannot tell).
    virtual InputHoldUps GetInputHoldUps() const { return {}; }
};

class SoundOutputBuffer {
public:
    virtual ~SoundOutputBuffer() = default;
    virtual HRESULT32 GetFormat(PcmFormat& format) = 0;
    // Places the play cursor.
    virtual HRESULT32 SetCurrentPosition(uint32_t offset) = 0;
    // Write access to the first region of `length` bytes from `offset`.
    virtual HRESULT32 Lock(uint32_t offset, uint32_t length, uint8_t*& region,
                           uint32_t& regionLength) = 0;
    // Ends the access; `written` is how many bytes of the region were written.
    virtual HRESULT32 Unlock(uint8_t* region, uint32_t written) = 0;
    // Plays looping from the play cursor / stops where it is.
    virtual HRESULT32 Play() = 0;
    virtual HRESULT32 Stop() = 0;
    // kSoundStatus* bits.
    virtual HRESULT32 GetStatus(uint32_t& status) = 0;
    // What the back end saw while playing this ring.
    virtual MonitorCounters GetMonitorCounters() const { return {}; }
    // Brings a lost buffer back: 0 when it is usable again,
    // DSERR_BUFFERLOST32 while the device is still unavailable, another
    // negative code when it cannot come back.
    virtual HRESULT32 Restore() = 0;
};

class SoundPlaybackDevice {
public:
    virtual ~SoundPlaybackDevice() = default;
    // The format the device is to play in.
    virtual HRESULT32 SetFormat(const PcmFormat& format) = 0;
    // A stopped output ring of `bytes` bytes in `format`; what it holds is
    // undefined until written.
    virtual HRESULT32 CreateOutputBuffer(const PcmFormat& format, uint32_t bytes,
                                         std::unique_ptr<SoundOutputBuffer>& buffer) = 0;
};

class SoundCaptureDevice {
public:
    virtual ~SoundCaptureDevice() = default;
    // A stopped capture ring of `bytes` bytes in `format`.
    virtual HRESULT32 CreateCaptureBuffer(const PcmFormat& format, uint32_t bytes,
                                          std::unique_ptr<SoundCaptureBuffer>& buffer) = 0;
};

// The sound server's own latency figures for the streams open now: the
// played output (from a sample written to when it is heard) and the input
// (from a sample captured to when it is read), in milliseconds.
struct StreamLatencies {
    bool outputKnown = false, inputKnown = false;
    double outputMs = 0, inputMs = 0;
};

class SoundLayer {
public:
    virtual ~SoundLayer() = default;
    // The server's latency figures (nothing known for a back end without).
    virtual StreamLatencies Latencies() { return {}; }
    // Short name for messages and logs ("PulseAudio", "virtual").
    virtual QString Name() const = 0;
    // Makes the back end ready (connects to the sound server).
    virtual HRESULT32 Initialize() = 0;
    // Ends it; every object it made must have been released before.
    virtual void Uninitialize() = 0;
    virtual HRESULT32 OpenPlaybackDevice(std::unique_ptr<SoundPlaybackDevice>& device) = 0;
    virtual HRESULT32 OpenCaptureDevice(std::unique_ptr<SoundCaptureDevice>& device) = 0;
    // The format the sound server runs the input (capture) device at, as far
    // as the back end could read it once the device was opened: its rate
    // (on PipeWire the graph's), its sample type and up to two channels.
    // Rate 0 when unknown. A capture stream of another rate is resampled by
    // the server.
    virtual PcmFormat InputDeviceFormat() const { return {}; }
    // Pause and monotonic clock used between restore attempts. The virtual
    // back end keeps a clock of its own that only its Sleep moves.
    virtual void Sleep(int ms);
    virtual int64_t NowMs();

    // What a back end may offer beyond the devices; the defaults offer
    // nothing, so callers ask any back end without knowing which it is.
    // The devices to open by the server's names (empty: its defaults).
    virtual void SetDevices(const QString& input, const QString& output);
    // A back end reading its input from a file: what the file's header
    // tells (nullptr before it is read), and why reading it failed during
    // the run (empty while it has not).
    virtual const SoundFileInfo* InputFile() const { return nullptr; }
    virtual QString InputFailure() const { return {}; }
    // A back end writing its output to a file: the file completed but not
    // yet in place (nullptr, with the reason, when there is none), or
    // dropped; and why putting it in place failed, told once.
    virtual OutputFile* FinishOutput(QString* error);
    virtual void DiscardOutput() {}
    virtual QString TakeOutputError() { return {}; }

    // Text of the most recent failure of this layer or one of its objects.
    const QString& LastErrorText() const { return m_lastErrorText; }
    // Records a failure for LastErrorText and answers its code. For the back
    // end's own objects; UI thread only.
    HRESULT32 ReportFailure(HRESULT32 code, const QString& text) {
        m_lastErrorText = text;
        if (m_errorOwner) m_errorOwner->ReportFailure(code, text);
        return code;
    }
    // A device's answer to a format it cannot play or capture (reported).
    HRESULT32 UnsupportedFormat() { return ReportFailure(E_FAIL32, QStringLiteral("Unsupported sound format")); }
    // Whether a ring of `bytes` in `format` is one the engine can ask for:
    // an engine format and a whole number of frames, not none.
    static bool RingFits(const PcmFormat& format, uint32_t bytes) {
        return format.IsEngineFormat() && bytes != 0 && bytes % format.blockAlign == 0;
    }
    // A layer used inside another one (the sound card side of a composite)
    // passes its failure texts on to `owner`, which the engine reads.
    void ForwardErrorsTo(SoundLayer* owner) { m_errorOwner = owner; }

private:
    QString m_lastErrorText;
    SoundLayer* m_errorOwner = nullptr;
};
