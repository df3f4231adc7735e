// The sound layer over PulseAudio (and PipeWire through pipewire-pulse), with
// libpulse's asynchronous API and a pa_threaded_mainloop.
//
// The capture ring is fed by a record stream on the default source: its read
// callback copies the frames at the capture cursor and sets the notification
// event when it passes a notification position. The monitor ring is played by
// a playback stream on the default sink, opened at its first Play: each block
// the engine writes goes into the stream, after a lead of silence the first
// time (see PulseOutputBuffer), and the server's own underflows are counted.
// The staging ring is never played and has no stream. Callbacks
// never allocate, block, log or touch Qt; the cursors are atomics.
//
// Losing the server: when the context or a stream fails after it was ready
// (the server went away, a device vanished), every output ring reports
// kSoundStatusBufferLost and the notification event is set so the engine
// wakes at once. Restore then reconnects: it answers DSERR_BUFFERLOST32 while
// the server cannot be reached and 0 once the context and the streams are
// back (capture goes on at the same cursor).
//
// A stalled input: a watchdog on the main-loop thread notices when the
// started record stream has delivered nothing for `stallMs`; it sets the
// notification event, and from then on locking the capture ring fails with
// "No sound arrives from the input device" (so TransferBlock fails with that
// text) until data comes again.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "audio/SoundLayer.h"

struct pa_threaded_mainloop;
struct pa_mainloop_api;
struct pa_context;
struct pa_time_event;

class PulseCaptureBuffer;
class PulseOutputBuffer;

class PulseSound final : public SoundLayer {
public:
    struct Tuning {
        // Record fragment (and source latency): libpulse's thread wakes about
        // twice per fragment, so this sets its cost; a block's end is seen
        // at most a fragment late (the monitor's lead counts from the block's
        // end, so the delay does not grow by it). Kept below PipeWire's
        // 1024-frame quantum (23 ms at 44100 Hz): at 25 ms its server
        // delivered in bursts that upset the monitor's timing.
        int captureFragmentMs = 20;
        int playoutLeadMs = 120;       // silence before the first monitor block: what the
                                       // server holds beyond the block being played
        int stallMs = 1000;            // no input for this long = stalled
        int watchdogMs = 200;          // how often the stall is checked
        int connectTimeoutMs = 3000;   // first connection to the server
        int reconnectTimeoutMs = 500;  // connection attempt of one Restore
        int streamTimeoutMs = 2000;    // a stream getting ready
    };

    PulseSound();
    explicit PulseSound(const Tuning& tuning);
    ~PulseSound() override;

    QString Name() const override { return QStringLiteral("PulseAudio"); }
    HRESULT32 Initialize() override;
    void Uninitialize() override;
    HRESULT32 OpenPlaybackDevice(std::unique_ptr<SoundPlaybackDevice>& device) override;
    HRESULT32 OpenCaptureDevice(std::unique_ptr<SoundCaptureDevice>& device) override;
    // pa_stream_get_latency of the playing output and the input, after a
    // fresh timing update of each (a round trip to the server).
    StreamLatencies Latencies() override;

    // The devices the streams use, by the server's names (a source, which
    // may be the monitor of a sink, and a sink); empty for the server's
    // default. Takes effect when the devices are next opened.
    void SetDevices(const QString& input, const QString& output) override;
    QString InputDevice() const { return QString::fromStdString(m_inputDevice); }
    QString OutputDevice() const { return QString::fromStdString(m_outputDevice); }

    // The input device's format as the server reported it when the capture
    // device was opened (its source's sample format; on PipeWire that is the
    // node's rate in the graph).
    PcmFormat InputDeviceFormat() const override;

    // State, for tests and diagnostics.
    bool lost() const { return m_lost.load(std::memory_order_acquire); }
    bool inputStalled() const;
    MonitorCounters monitorCounters() const;  // of the played output ring(s)
    const Tuning& tuning() const { return m_tuning; }

private:
    friend class PulseCaptureBuffer;
    friend class PulseOutputBuffer;
    friend class PulsePlaybackDevice;
    friend class PulseCaptureDevice;
    friend struct PulseCallbacks;

    class Locker;  // holds the main-loop lock for a scope

    bool ConnectContextLocked(int timeoutMs, QString& error);
    void DropContextLocked();
    HRESULT32 QueryDefaultsLocked(QString& error);
    // Whether the server has the named source (`input`) or sink.
    HRESULT32 CheckDeviceLocked(bool input, const std::string& name, QString& error);
    // Reads the input device's format into m_inputDeviceFormat (unknown when
    // the server does not tell).
    void QueryInputFormatLocked();
    // Before a device is opened: the server connected, its defaults read,
    // the chosen device (else a default one) present; for capture, the
    // input device's format read as well.
    HRESULT32 CheckOpenable(bool capture);
    // Waits with the lock held (it is released while waiting) until `done`
    // answers true or `timeoutMs` passed; answers done().
    template <class Done>
    bool WaitLocked(Done done, int timeoutMs);
    // Reconnects after a loss (Restore of any output ring).
    HRESULT32 RestoreSession();
    // Sets the notification event of the capture ring (main-loop thread or
    // lock held).
    void WakeEngine();
    void OnLoss();

    Tuning m_tuning;
    pa_threaded_mainloop* m_mainloop = nullptr;
    pa_mainloop_api* m_api = nullptr;
    pa_context* m_context = nullptr;
    pa_time_event* m_watchdog = nullptr;
    bool m_contextWasReady = false;       // main-loop lock
    std::atomic<bool> m_lost{false};
    PulseCaptureBuffer* m_capture = nullptr;     // main-loop lock
    std::vector<PulseOutputBuffer*> m_outputs;   // main-loop lock
    bool m_serverInfoDone = false;
    char m_defaultSink[256] = {};
    char m_defaultSource[256] = {};
    std::string m_inputDevice, m_outputDevice;  // empty: the server's default
    bool m_deviceFound = false;                 // main-loop lock: the lookup of one device
    bool m_deviceLookupDone = false;
    PcmFormat m_inputDeviceFormat;              // main-loop lock
};
