#include "audio/PulseSound.h"

#include "audio/ArrivalLag.h"
#include "audio/CaptureRing.h"
#include "audio/PlayoutRing.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "audio/RingGeometry.h"
#include "audio/MonitorPlayout.h"

namespace {

int64_t NowUs() { return static_cast<int64_t>(pa_rtclock_now()); }

// The server's own sample format for each of ours: it converts, when the
// device runs another, without a conversion of ours.
pa_sample_format_t SampleOf(SampleType sample) {
    switch (sample) {
        case SampleType::U8: return PA_SAMPLE_U8;
        case SampleType::S16: return PA_SAMPLE_S16LE;
        case SampleType::S24: return PA_SAMPLE_S24LE;
        case SampleType::S24In32: return PA_SAMPLE_S24_32LE;
        case SampleType::S32: return PA_SAMPLE_S32LE;
        case SampleType::F32: return PA_SAMPLE_FLOAT32LE;
    }
    return PA_SAMPLE_INVALID;
}

pa_sample_spec SpecOf(const PcmFormat& f) {
    pa_sample_spec ss;
    ss.format = SampleOf(f.sample);
    ss.rate = f.rate;
    ss.channels = static_cast<uint8_t>(f.channels);
    return ss;
}

// Our format nearest to a device's sample format as the server gives it: its rate, its sample type
// (any other the server has is shown as f32, which holds it) and at most
// two channels.
PcmFormat FormatOfSpec(const pa_sample_spec& ss) {
    SampleType sample = SampleType::F32;
    switch (ss.format) {
        case PA_SAMPLE_U8: sample = SampleType::U8; break;
        case PA_SAMPLE_S16LE: case PA_SAMPLE_S16BE: sample = SampleType::S16; break;
        case PA_SAMPLE_S24LE: case PA_SAMPLE_S24BE: sample = SampleType::S24; break;
        case PA_SAMPLE_S24_32LE: case PA_SAMPLE_S24_32BE: sample = SampleType::S24In32; break;
        case PA_SAMPLE_S32LE: case PA_SAMPLE_S32BE: sample = SampleType::S32; break;
        default: break;
    }
    return PcmFormat::Make(ss.rate, ss.channels >= 2 ? 2 : 1, sample);
}

// Whole frames lasting `ms`, at least one.
uint32_t BytesFor(const PcmFormat& f, int ms) {
    const uint64_t frames = std::max<uint64_t>(1, static_cast<uint64_t>(f.rate) * ms / 1000);
    return static_cast<uint32_t>(frames * f.blockAlign);
}

QString PulseErrorText(pa_context* context) {
    const int error = context ? pa_context_errno(context) : PA_ERR_CONNECTIONREFUSED;
    return QString::fromUtf8(pa_strerror(error));
}

// Lets go of a stream, lock held. libpulse may keep the stream alive past
// the unref (until the server confirms the disconnect) and still dispatch
// its messages: every callback goes first, so none can reach the ring that
// owned the stream once it is gone.
void DropStreamLocked(pa_stream*& stream) {
    if (stream == nullptr) return;
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_set_read_callback(stream, nullptr, nullptr);
    pa_stream_set_write_callback(stream, nullptr, nullptr);
    pa_stream_set_underflow_callback(stream, nullptr, nullptr);
    pa_stream_set_overflow_callback(stream, nullptr, nullptr);
    pa_stream_set_started_callback(stream, nullptr, nullptr);
    pa_stream_set_latency_update_callback(stream, nullptr, nullptr);
    pa_stream_set_moved_callback(stream, nullptr, nullptr);
    pa_stream_set_suspended_callback(stream, nullptr, nullptr);
    pa_stream_set_event_callback(stream, nullptr, nullptr);
    pa_stream_set_buffer_attr_callback(stream, nullptr, nullptr);
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) pa_stream_disconnect(stream);
    pa_stream_unref(stream);
    stream = nullptr;
}

}  // namespace

class PulseSound::Locker {
public:
    explicit Locker(pa_threaded_mainloop* m) : m_mainloop(m) {
        if (m_mainloop) pa_threaded_mainloop_lock(m_mainloop);
    }
    ~Locker() {
        if (m_mainloop) pa_threaded_mainloop_unlock(m_mainloop);
    }
    Locker(const Locker&) = delete;
    Locker& operator=(const Locker&) = delete;

private:
    pa_threaded_mainloop* m_mainloop;
};

// ---- Capture ring ------------------------------------------------------------

class PulseCaptureBuffer final : public CaptureRing<PulseCaptureBuffer> {
public:
    PulseCaptureBuffer(PulseSound& layer, const PcmFormat& format, uint32_t bytes)
        : CaptureRing(format, bytes), m_layer(layer), m_arrival(format.avgBytesPerSec) {}

    PulseSound::Locker RingLock() { return PulseSound::Locker(m_layer.m_mainloop); }
    HRESULT32 ReportFailure(HRESULT32 code, const QString& text) { return m_layer.ReportFailure(code, text); }
    ~PulseCaptureBuffer() override {
        PulseSound::Locker lock(m_layer.m_mainloop);
        DropStreamLocked(m_stream);
        if (m_layer.m_capture == this) m_layer.m_capture = nullptr;
    }

    // Opens the record stream (corked until Start); lock held.
    bool ConnectLocked(QString& error) {
        DropStreamLocked(m_stream);
        m_streamWasReady = false;
        const pa_sample_spec ss = SpecOf(m_format);
        m_stream = pa_stream_new(m_layer.m_context, "Vantor input", &ss, nullptr);
        if (m_stream == nullptr) {
            error = QStringLiteral("Cannot open the input device: %1")
                        .arg(PulseErrorText(m_layer.m_context));
            return false;
        }
        pa_stream_set_state_callback(m_stream, &OnState, this);
        pa_stream_set_read_callback(m_stream, &OnRead, this);
        pa_buffer_attr attr;
        attr.maxlength = static_cast<uint32_t>(-1);
        attr.tlength = static_cast<uint32_t>(-1);
        attr.prebuf = static_cast<uint32_t>(-1);
        attr.minreq = static_cast<uint32_t>(-1);
        attr.fragsize = BytesFor(m_format, m_layer.m_tuning.captureFragmentMs);
        const int flags = PA_STREAM_ADJUST_LATENCY | (m_started ? 0 : PA_STREAM_START_CORKED);
        const std::string& device = m_layer.m_inputDevice;
        if (pa_stream_connect_record(m_stream, device.empty() ? nullptr : device.c_str(), &attr,
                                     static_cast<pa_stream_flags_t>(flags)) < 0 ||
            !m_layer.WaitLocked(
                [this] { return pa_stream_get_state(m_stream) != PA_STREAM_CREATING; },
                m_layer.m_tuning.streamTimeoutMs) ||
            pa_stream_get_state(m_stream) != PA_STREAM_READY) {
            error = QStringLiteral("Cannot open the input device: %1")
                        .arg(PulseErrorText(m_layer.m_context));
            DropStreamLocked(m_stream);
            return false;
        }
        m_streamWasReady = true;
        m_arrival.Reset();
        m_arrivedSinceStart = false;
        m_lastDataUs.store(NowUs(), std::memory_order_relaxed);
        m_stalled.store(false, std::memory_order_release);
        return true;
    }

    HRESULT32 Start() override {
        PulseSound::Locker lock(m_layer.m_mainloop);
        m_lastDataUs.store(NowUs(), std::memory_order_relaxed);
        m_stalled.store(false, std::memory_order_release);
        m_started = true;
        m_arrival.Reset();
        m_arrivedSinceStart = false;
        m_holdUps = InputHoldUps{};
        if (m_stream == nullptr)
            return m_layer.ReportFailure(E_FAIL32, QStringLiteral("The input stream is closed"));
        if (pa_operation* op = pa_stream_cork(m_stream, 0, nullptr, nullptr))
            pa_operation_unref(op);
        return S_OK32;
    }

    HRESULT32 Lock(uint32_t offset, uint32_t length, uint8_t*& region,
                   uint32_t& regionLength) override {
        if (m_stalled.load(std::memory_order_acquire))
            return m_layer.ReportFailure(E_FAIL32,
                                         QStringLiteral("No sound arrives from the input device"));
        return LockRegion(offset, length, region, regionLength);
    }

    HRESULT32 GetCapturedBytes(uint64_t& total) override {
        // With the server gone nothing more will be captured: a reader that
        // is not restoring the output (a WAV-file monitor, say) must hear of
        // it rather than wait for blocks that never come.
        if (m_layer.lost())
            return m_layer.ReportFailure(E_FAIL32, QStringLiteral("The sound server connection was lost"));
        if (m_stalled.load(std::memory_order_acquire))
            return m_layer.ReportFailure(E_FAIL32,
                                         QStringLiteral("No sound arrives from the input device"));
        return CaptureRing::GetCapturedBytes(total);
    }

    const AutoResetEvent* WakeEvent() const {
        return m_positionCount > 0 ? m_positions[0].event : nullptr;
    }

    // Main-loop thread: the watchdog's test, every `periodUs`. How late the
    // watchdog itself came is kept: a gap in the input while it came late is
    // this process held up, not the server.
    void CheckStall(int64_t now, int64_t stallUs, int64_t periodUs) {
        if (m_lastTickUs != 0) m_tickLateUs = std::max(m_tickLateUs, now - m_lastTickUs - periodUs);
        m_lastTickUs = now;
        if (!m_started || m_stream == nullptr || m_stalled.load(std::memory_order_relaxed)) return;
        if (now - m_lastDataUs.load(std::memory_order_relaxed) < stallUs) return;
        m_stalled.store(true, std::memory_order_release);
        m_layer.WakeEngine();
    }

    bool stalled() const { return m_stalled.load(std::memory_order_acquire); }

    InputHoldUps GetInputHoldUps() const override {
        PulseSound::Locker lock(m_layer.m_mainloop);
        return m_holdUps;
    }

    // Main-loop lock held: how much later than in a steady run the newest
    // captured sound arrived (a backlog the server is still handing over
    // after this process was held up), in microseconds.
    int64_t BacklogUs() const { return m_arrival.BacklogUs(); }

    // Main-loop lock held (the layer's reconnect).
    void DropStreamForReconnect() { DropStreamLocked(m_stream); }
    pa_stream* StreamLocked() const { return m_stream; }

private:
    static void OnState(pa_stream* s, void* userdata) {
        auto* self = static_cast<PulseCaptureBuffer*>(userdata);
        const pa_stream_state_t state = pa_stream_get_state(s);
        pa_threaded_mainloop_signal(self->m_layer.m_mainloop, 0);
        if (!PA_STREAM_IS_GOOD(state) && self->m_streamWasReady) self->m_layer.OnLoss();
    }

    static void OnRead(pa_stream* s, size_t, void* userdata) {
        auto* self = static_cast<PulseCaptureBuffer*>(userdata);
        const void* data = nullptr;
        size_t n = 0;
        while (pa_stream_peek(s, &data, &n) == 0 && n != 0) {
            self->Store(static_cast<const uint8_t*>(data), n);
            pa_stream_drop(s);
        }
    }

    // Main-loop thread: `n` captured bytes (a hole when `data` is null) go to
    // the ring at the cursor; the event is set for each position passed.
    void Store(const uint8_t* data, size_t n) {
        const uint32_t from = m_cursor.load(std::memory_order_relaxed);
        uint32_t cursor = from;
        size_t left = n;
        while (left != 0) {
            const uint32_t chunk = static_cast<uint32_t>(std::min<size_t>(left, m_size - cursor));
            if (data) {
                std::memcpy(m_ring.get() + cursor, data, chunk);
                data += chunk;
            } else {
                std::memset(m_ring.get() + cursor, m_format.SilenceByte(), chunk);
            }
            left -= chunk;
            cursor += chunk;
            if (cursor == m_size) cursor = 0;
        }
        m_cursor.store(cursor, std::memory_order_release);
        const int64_t now = NowUs();
        // A gap since the last arrival (not the first of the run) while the
        // watchdog kept its time: the server held the input up. The
        // watchdog comes every 200 ms, so a lateness under 100 ms is its
        // ordinary jitter.
        const int64_t gap = now - m_lastDataUs.load(std::memory_order_relaxed);
        if (m_arrivedSinceStart && gap >= kInputHoldUpUs && m_tickLateUs < 100000 && m_lastTickUs != 0) {
            ++m_holdUps.count;
            m_holdUps.totalUs += uint64_t(gap);
        }
        m_arrivedSinceStart = m_started;
        m_tickLateUs = 0;
        m_arrival.Arrived(now, n);
        m_lastDataUs.store(now, std::memory_order_relaxed);
        m_stalled.store(false, std::memory_order_release);
        SignalPositionsPassed(from, n);
    }

    PulseSound& m_layer;
    pa_stream* m_stream = nullptr;       // main-loop lock
    bool m_streamWasReady = false;       // main-loop lock
    bool m_started = false;              // main-loop lock
    ArrivalLag m_arrival;                // main-loop lock
    std::atomic<int64_t> m_lastDataUs{0};
    std::atomic<bool> m_stalled{false};
    bool m_arrivedSinceStart = false;    // main-loop lock
    int64_t m_lastTickUs = 0;            // main-loop lock: the watchdog's last visit
    int64_t m_tickLateUs = 0;            // main-loop lock: its worst lateness since the last arrival
    InputHoldUps m_holdUps;              // main-loop lock
};

// ---- Output ring ---------------------------------------------------------------

// The monitor ring's playback stream is fed by the engine's writes, not by
// the server's requests: each block the engine writes into the ring
// (Unlock) goes straight into the stream. The stream asks the server to hold
// a block plus a lead (`playoutLeadMs`): the first block after Play is
// preceded by the lead in silence, so every later block arrives while the
// server still holds about the lead, and a late wake of the UI thread or of
// libpulse's thread is covered by what is queued. No silence is written after
// that; what the server itself runs short of is counted through libpulse's
// underflow callback; after one (or a stall that left more than a block and
// the lead waiting) the stream drops what it holds and the next block is
// preceded by the lead again, so the delay comes back to a block plus the
// lead. The stream is
// corked until the lead and the first
// block are queued (a stream that starts on a part of them, as PipeWire's
// does, would run dry after the first block). Stop corks the stream and drops
// what it holds; the next Play starts over with the lead and the newest block.
class PulseOutputBuffer final : public PlayoutRing<PulseOutputBuffer> {
public:
    PulseOutputBuffer(PulseSound& layer, const PcmFormat& format, uint32_t bytes)
        : PlayoutRing(format, bytes, BytesFor(format, layer.m_tuning.playoutLeadMs)),
          m_layer(layer),
          m_lead(BytesFor(format, layer.m_tuning.playoutLeadMs)) {
        // Writing into the stream allocates inside libpulse now and then: it
        // is done on libpulse's thread, so a block transfer on the UI thread
        // only copies and allocates nothing.
        PulseSound::Locker lock(m_layer.m_mainloop);
        m_send = m_layer.m_api->defer_new(m_layer.m_api, &OnSend, this);
        m_layer.m_api->defer_enable(m_send, 0);
    }
    ~PulseOutputBuffer() override {
        PulseSound::Locker lock(m_layer.m_mainloop);
        if (m_send) m_layer.m_api->defer_free(m_send);
        DropStreamLocked(m_stream);
        auto& outputs = m_layer.m_outputs;
        outputs.erase(std::remove(outputs.begin(), outputs.end(), this), outputs.end());
    }

    PulseSound::Locker RingLock() { return PulseSound::Locker(m_layer.m_mainloop); }
    HRESULT32 ReportFailure(HRESULT32 code, const QString& text) { return m_layer.ReportFailure(code, text); }
    // The playback stream while it plays; lock held.
    pa_stream* PlayingStreamLocked() const { return m_playing ? m_stream : nullptr; }

    // Opens the playback stream; lock held. `block` is the engine's block.
    bool ConnectLocked(QString& error) {
        DropStreamLocked(m_stream);
        m_streamWasReady = false;
        m_needsLead = true;
        const pa_sample_spec ss = SpecOf(m_format);
        m_stream = pa_stream_new(m_layer.m_context, "Vantor monitor", &ss, nullptr);
        if (m_stream == nullptr) {
            error = QStringLiteral("Cannot open the output device: %1")
                        .arg(PulseErrorText(m_layer.m_context));
            return false;
        }
        pa_stream_set_state_callback(m_stream, &OnState, this);
        pa_stream_set_underflow_callback(m_stream, &OnUnderflow, this);
        pa_stream_set_overflow_callback(m_stream, &OnOverflow, this);
        pa_stream_set_moved_callback(m_stream, &OnMoved, this);
        // The engine's blocks are an eighth of a second or 4096 bytes; the
        // ring holds eight of them.
        const uint32_t block = m_size / kOutputBlocks;
        pa_buffer_attr attr;
        attr.maxlength = static_cast<uint32_t>(-1);
        attr.tlength = block + m_lead;
        attr.prebuf = block;
        attr.minreq = static_cast<uint32_t>(-1);
        attr.fragsize = static_cast<uint32_t>(-1);
        const std::string& device = m_layer.m_outputDevice;
        if (pa_stream_connect_playback(m_stream, device.empty() ? nullptr : device.c_str(), &attr,
                                       PA_STREAM_START_CORKED, nullptr, nullptr) < 0 ||
            !m_layer.WaitLocked(
                [this] { return pa_stream_get_state(m_stream) != PA_STREAM_CREATING; },
                m_layer.m_tuning.streamTimeoutMs) ||
            pa_stream_get_state(m_stream) != PA_STREAM_READY) {
            error = QStringLiteral("Cannot open the output device: %1")
                        .arg(PulseErrorText(m_layer.m_context));
            DropStreamLocked(m_stream);
            return false;
        }
        m_streamWasReady = true;
        return true;
    }

    bool wantsStream() const { return m_wantsStream; }
    MonitorCounters counters() const {
        MonitorCounters c;
        c.skips = m_skips.load(std::memory_order_relaxed);
        c.serverUnderflows = m_underflows.load(std::memory_order_relaxed);
        c.serverOverflows = m_overflows.load(std::memory_order_relaxed);
        c.deviceMoves = m_moves.load(std::memory_order_relaxed);
        c.startOvers = m_startOvers.load(std::memory_order_relaxed);
        return c;
    }
    MonitorCounters GetMonitorCounters() const override {
        PulseSound::Locker lock(m_layer.m_mainloop);
        return counters();
    }

    HRESULT32 Play() override {
        PulseSound::Locker lock(m_layer.m_mainloop);
        m_wantsStream = true;
        if (m_stream == nullptr && !m_layer.lost()) {
            QString error;
            if (!ConnectLocked(error)) return m_layer.ReportFailure(E_FAIL32, error);
        }
        if (!m_playing) {
            m_playing = true;
            m_needsLead = true;  // the stream is uncorked with the lead and the next block
        }
        return S_OK32;
    }

    HRESULT32 Stop() override {
        PulseSound::Locker lock(m_layer.m_mainloop);
        m_playing = false;
        if (m_stream && pa_stream_get_state(m_stream) == PA_STREAM_READY) {
            if (pa_operation* op = pa_stream_cork(m_stream, 1, nullptr, nullptr)) pa_operation_unref(op);
            if (pa_operation* op = pa_stream_flush(m_stream, nullptr, nullptr)) pa_operation_unref(op);
        }
        return S_OK32;
    }

    HRESULT32 SetCurrentPosition(uint32_t offset) override {
        if (offset >= m_size)
            return ReportFailure(E_FAIL32, QStringLiteral("Play cursor outside the output ring"));
        return S_OK32;  // the stream plays the blocks in the order written
    }

    // A block written by the engine goes into the stream (after the lead,
    // the first time), sent from libpulse's thread right away. A write of
    // the whole ring (the engine's silence fill at start) carries no sound
    // and is not sent.
    HRESULT32 Unlock(uint8_t* region, uint32_t written) override {
        if (written == 0 || written >= m_size) return S_OK32;
        const uint32_t offset = static_cast<uint32_t>(region - m_ring.get());
        PulseSound::Locker lock(m_layer.m_mainloop);
        if (!m_playing || m_stream == nullptr || m_layer.lost()) return S_OK32;
        if (m_pending == 0) {
            m_pendingFrom = offset;
        } else if ((m_pendingFrom + m_pending) % m_size != offset || m_pending + written > m_size) {
            // Not the continuation of what waits (cannot happen while the
            // engine writes block after block): send from here on.
            m_skips.fetch_add(1, std::memory_order_relaxed);
            m_pendingFrom = offset;
            m_pending = 0;
        }
        m_pending += written;
        m_layer.m_api->defer_enable(m_send, 1);
        return S_OK32;
    }

    HRESULT32 GetStatus(uint32_t& status) override {
        status = m_layer.lost() ? kSoundStatusBufferLost : 0;
        PulseSound::Locker lock(m_layer.m_mainloop);
        if (m_playing) status |= kSoundStatusPlaying | kSoundStatusLooping;
        return S_OK32;
    }

    HRESULT32 Restore() override { return m_layer.RestoreSession(); }

    // Main-loop lock held (the layer's reconnect).
    void DropStreamForReconnect() { DropStreamLocked(m_stream); }

private:
    // Writes `n` bytes of `data` (silence when null) through buffers of the
    // stream's own pool; false when the stream refused them.
    bool WriteLocked(const uint8_t* data, uint32_t n) {
        // Fill the first block's lead in whole frames; nothing to do for 0.
        while (n != 0) {
            void* buffer = nullptr;
            size_t chunk = n;
            if (pa_stream_begin_write(m_stream, &buffer, &chunk) < 0 || buffer == nullptr) return false;
            chunk = std::min<size_t>(chunk, n);
            chunk -= chunk % m_format.blockAlign;
            if (chunk == 0) {
                pa_stream_cancel_write(m_stream);
                return false;
            }
            if (data) {
                std::memcpy(buffer, data, chunk);
                data += chunk;
            } else {
                std::memset(buffer, m_format.SilenceByte(), chunk);
            }
            if (pa_stream_write(m_stream, buffer, chunk, nullptr, 0, PA_SEEK_RELATIVE) < 0) return false;
            n -= static_cast<uint32_t>(chunk);
        }
        return true;
    }

    static void OnState(pa_stream* s, void* userdata) {
        auto* self = static_cast<PulseOutputBuffer*>(userdata);
        const pa_stream_state_t state = pa_stream_get_state(s);
        pa_threaded_mainloop_signal(self->m_layer.m_mainloop, 0);
        if (!PA_STREAM_IS_GOOD(state) && self->m_streamWasReady) self->m_layer.OnLoss();
    }
    // libpulse's thread: sends what the engine wrote, the lead first after
    // Play, and uncorks the stream once the lead and the first block are in.
    static void OnSend(pa_mainloop_api* api, pa_defer_event* e, void* userdata) {
        auto* self = static_cast<PulseOutputBuffer*>(userdata);
        api->defer_enable(e, 0);
        self->SendLocked();
    }
    void SendLocked() {
        if (m_pending == 0) return;
        if (!m_playing || m_stream == nullptr || pa_stream_get_state(m_stream) != PA_STREAM_READY) {
            m_pending = 0;
            return;
        }
        // The server ran dry (a wake came later than the lead covers): it
        // has stopped and played silence. It says so in an underflow
        // message, but after a stall of this process that message is often
        // read only after this send (libpulse runs deferred work before it
        // reads the socket), so more than a block and the lead waiting here
        // means the same: the sending was held up longer than what the
        // server held. Start over as after Play, and drop what the server
        // still holds: it is late by the stall, and playing it would add
        // the stall to the delay for good. An underflow reported before the
        // first block after a start over was sent belongs to the stall that
        // start answered.
        const uint32_t blockBytes = m_size / kOutputBlocks;
        const uint64_t underflows = m_underflows.load(std::memory_order_relaxed);
        bool dry = false;
        if (underflows != m_underflowsSeen) {
            m_underflowsSeen = underflows;
            dry = !m_startedOver;
        }
        if (blockBytes != 0 && m_pending >= blockBytes + m_lead) dry = true;
        // After a start over the input may still be delivering what it
        // held back during the stall, block by block but faster than it is
        // played: the block the start over took for the newest was not, and
        // the delay would keep the backlog. A block that comes more than
        // half a block ahead of the pace the start over set is such a
        // backlog: start over again from it. Only the first blocks after a
        // start over are checked, so the drift between the sound clock and
        // the system clock does not matter.
        const auto now = std::chrono::steady_clock::now();
        if (!m_needsLead && blockBytes != 0 && m_format.avgBytesPerSec != 0 &&
            m_sentSinceStart < kPacedBlocks * blockBytes) {
            const double due = double(m_sentSinceStart + m_pending) / m_format.avgBytesPerSec -
                               0.5 * blockBytes / m_format.avgBytesPerSec;
            if (std::chrono::duration<double>(now - m_startedAt).count() < due) dry = true;
        }
        if (dry && !m_needsLead) {
            if (pa_operation* op = pa_stream_flush(m_stream, nullptr, nullptr)) pa_operation_unref(op);
            m_needsLead = true;
            m_startOvers.fetch_add(1, std::memory_order_relaxed);
        }
        const bool first = m_needsLead;
        bool trigger = false;  // less than the server's prebuffer was sent: it starts anyway
        if (first && blockBytes != 0 && m_pending > blockBytes) {
            // Several blocks came at once (the UI thread was held up): a
            // fresh start plays only the newest, so the delay is a block
            // plus the lead again. The older ones are a counted skip.
            const uint32_t drop = m_pending - blockBytes;
            m_pendingFrom = (m_pendingFrom + drop) % m_size;
            m_pending = blockBytes;
            m_skips.fetch_add(1, std::memory_order_relaxed);
        }
        if (first) {
            // The lead counts from the end of the newest block: when this
            // send comes late (the capture ring is already that far into the
            // next block), less lead is needed, and the delay does not keep
            // the lateness of the start for the whole run. So when the
            // newest sound itself came late (the server is still handing
            // over what it kept while this process was held up): the block
            // is older by that much.
            uint32_t late = 0;
            if (m_layer.m_capture != nullptr && m_layer.m_capture->GetCurrentPosition(late) >= 0 &&
                blockBytes != 0)
                late %= blockBytes;
            if (m_layer.m_capture != nullptr)
                late += static_cast<uint32_t>(std::min<int64_t>(
                    m_lead, m_layer.m_capture->BacklogUs() * m_format.avgBytesPerSec / 1000000));
            // A block older than the lead covers (its end was captured more
            // than the lead ago) would keep the difference in the delay for
            // good: its oldest part is dropped instead, so its end plays a
            // block and the lead after it was captured, as after any start.
            // (`late` is under a block plus the lead: some of it stays.)
            uint32_t over = std::min(late > m_lead ? late - m_lead : 0, m_pending - m_format.blockAlign);
            over -= over % m_format.blockAlign;
            m_pendingFrom = (m_pendingFrom + over) % m_size;
            m_pending -= over;
            const uint32_t lead = late < m_lead ? m_lead - late : 0;
            if (!WriteLocked(nullptr, lead - lead % m_format.blockAlign)) return;
            trigger = over != 0;
            // The pace of the next blocks counts from the end of this one.
            m_startedAt = now - std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                    std::chrono::duration<double>(m_format.avgBytesPerSec != 0
                                                                      ? double(late) / m_format.avgBytesPerSec
                                                                      : 0.0));
            m_sentSinceStart = 0;
        }
        m_needsLead = false;
        m_startedOver = first;
        if (!first) m_sentSinceStart += m_pending;
        while (m_pending != 0) {
            const uint32_t chunk = std::min(m_pending, m_size - m_pendingFrom);
            if (!WriteLocked(m_ring.get() + m_pendingFrom, chunk)) break;
            m_pendingFrom = (m_pendingFrom + chunk) % m_size;
            m_pending -= chunk;
        }
        m_pending = 0;
        if (first)
            if (pa_operation* op = pa_stream_cork(m_stream, 0, nullptr, nullptr)) pa_operation_unref(op);
        if (trigger)
            if (pa_operation* op = pa_stream_trigger(m_stream, nullptr, nullptr)) pa_operation_unref(op);
    }
    static void OnUnderflow(pa_stream*, void* userdata) {
        static_cast<PulseOutputBuffer*>(userdata)->m_underflows.fetch_add(1, std::memory_order_relaxed);
    }
    static void OnOverflow(pa_stream*, void* userdata) {
        static_cast<PulseOutputBuffer*>(userdata)->m_overflows.fetch_add(1, std::memory_order_relaxed);
    }
    // The server moved the stream to another device: the one it played on
    // was removed (or someone moved it). The monitor goes on there, but not
    // where it was asked to play. A move onto the device asked for (PipeWire
    // places a new stream so at times) is no such move.
    static void OnMoved(pa_stream* s, void* userdata) {
        auto* self = static_cast<PulseOutputBuffer*>(userdata);
        const std::string& named = self->m_layer.m_outputDevice;
        const char* wanted = named.empty() ? self->m_layer.m_defaultSink : named.c_str();
        const char* now = pa_stream_get_device_name(s);
        if (now == nullptr || std::strcmp(now, wanted) != 0) self->m_moves.fetch_add(1, std::memory_order_relaxed);
    }

    PulseSound& m_layer;
    const uint32_t m_lead;          // bytes of silence before the first block after Play
    pa_stream* m_stream = nullptr;  // main-loop lock
    pa_defer_event* m_send = nullptr;  // sends the written blocks on libpulse's thread
    uint32_t m_pendingFrom = 0;        // main-loop lock: ring offset of the first byte to send
    uint32_t m_pending = 0;            // main-loop lock: bytes written, not yet sent
    bool m_streamWasReady = false;  // main-loop lock
    bool m_wantsStream = false;     // played at least once: reconnect brings its stream back
    bool m_playing = false;         // main-loop lock
    bool m_needsLead = true;        // main-loop lock
    bool m_startedOver = false;     // main-loop lock: the last send began with the lead
    static constexpr uint32_t kPacedBlocks = 8;  // blocks after a start over whose pace is checked
    std::chrono::steady_clock::time_point m_startedAt;  // main-loop lock: the last start over
    uint64_t m_sentSinceStart = 0;  // main-loop lock: bytes sent after it (lead and first block not counted)
    uint64_t m_underflowsSeen = 0;  // main-loop lock: server underflows the sending has answered
    std::atomic<uint64_t> m_skips{0};
    std::atomic<uint64_t> m_underflows{0};
    std::atomic<uint64_t> m_startOvers{0};
    std::atomic<uint64_t> m_overflows{0};
    std::atomic<uint64_t> m_moves{0};
};

// ---- Devices -----------------------------------------------------------------

class PulsePlaybackDevice final : public SoundPlaybackDevice {
public:
    explicit PulsePlaybackDevice(PulseSound& layer) : m_layer(layer) {}

    HRESULT32 SetFormat(const PcmFormat& format) override {
        if (!format.IsEngineFormat()) return m_layer.UnsupportedFormat();
        m_format = format;  // streams are opened in the ring's format; the server converts
        return S_OK32;
    }

    HRESULT32 CreateOutputBuffer(const PcmFormat& format, uint32_t bytes,
                                 std::unique_ptr<SoundOutputBuffer>& buffer) override {
        if (!SoundLayer::RingFits(format, bytes)) return m_layer.UnsupportedFormat();
        auto ring = std::make_unique<PulseOutputBuffer>(m_layer, format, bytes);
        {
            PulseSound::Locker lock(m_layer.m_mainloop);
            m_layer.m_outputs.push_back(ring.get());
        }
        buffer = std::move(ring);
        return S_OK32;
    }

private:
    PulseSound& m_layer;
    PcmFormat m_format;
};

class PulseCaptureDevice final : public SoundCaptureDevice {
public:
    explicit PulseCaptureDevice(PulseSound& layer) : m_layer(layer) {}

    HRESULT32 CreateCaptureBuffer(const PcmFormat& format, uint32_t bytes,
                                  std::unique_ptr<SoundCaptureBuffer>& buffer) override {
        if (!SoundLayer::RingFits(format, bytes)) return m_layer.UnsupportedFormat();
        auto ring = std::make_unique<PulseCaptureBuffer>(m_layer, format, bytes);
        PulseSound::Locker lock(m_layer.m_mainloop);
        if (m_layer.m_capture != nullptr)
            return m_layer.ReportFailure(E_FAIL32,
                                         QStringLiteral("The input device is already recording"));
        if (m_layer.lost())
            return m_layer.ReportFailure(E_FAIL32,
                                         QStringLiteral("The sound server connection was lost"));
        QString error;
        if (!ring->ConnectLocked(error)) return m_layer.ReportFailure(E_FAIL32, error);
        m_layer.m_capture = ring.get();
        buffer = std::move(ring);
        return S_OK32;
    }

private:
    PulseSound& m_layer;
};

// ---- Layer -------------------------------------------------------------------

struct PulseCallbacks {
    static void OnContextState(pa_context* c, void* userdata) {
        auto* self = static_cast<PulseSound*>(userdata);
        const pa_context_state_t state = pa_context_get_state(c);
        if (state == PA_CONTEXT_READY) self->m_contextWasReady = true;
        pa_threaded_mainloop_signal(self->m_mainloop, 0);
        if (!PA_CONTEXT_IS_GOOD(state) && self->m_contextWasReady) self->OnLoss();
    }

    static void OnServerInfo(pa_context*, const pa_server_info* info, void* userdata) {
        auto* self = static_cast<PulseSound*>(userdata);
        auto copy = [](char* to, const char* from) {
            to[0] = '\0';
            if (from) {
                std::strncpy(to, from, 255);
                to[255] = '\0';
            }
        };
        copy(self->m_defaultSink, info ? info->default_sink_name : nullptr);
        copy(self->m_defaultSource, info ? info->default_source_name : nullptr);
        self->m_serverInfoDone = true;
        pa_threaded_mainloop_signal(self->m_mainloop, 0);
    }

    template <class Info>
    static void OnDeviceInfo(pa_context*, const Info* info, int eol, void* userdata) {
        // Called once per device found, then once more at the end (eol 1,
        // or -1 for an unknown name).
        auto* self = static_cast<PulseSound*>(userdata);
        if (eol == 0 && info != nullptr)
            self->m_deviceFound = true;
        else
            self->m_deviceLookupDone = true;
        pa_threaded_mainloop_signal(self->m_mainloop, 0);
    }

    // The input device's own format: what the server runs it at.
    static void OnSourceFormat(pa_context*, const pa_source_info* info, int eol, void* userdata) {
        auto* self = static_cast<PulseSound*>(userdata);
        if (eol == 0 && info != nullptr)
            self->m_inputDeviceFormat = FormatOfSpec(info->sample_spec);
        else
            self->m_deviceLookupDone = true;
        pa_threaded_mainloop_signal(self->m_mainloop, 0);
    }

    static void OnWatchdog(pa_mainloop_api* api, pa_time_event* e, const struct timeval*,
                           void* userdata) {
        auto* self = static_cast<PulseSound*>(userdata);
        if (self->m_capture != nullptr && !self->lost())
            self->m_capture->CheckStall(NowUs(), int64_t{self->m_tuning.stallMs} * 1000,
                                        int64_t{self->m_tuning.watchdogMs} * 1000);
        struct timeval tv;
        pa_gettimeofday(&tv);
        pa_timeval_add(&tv, static_cast<pa_usec_t>(self->m_tuning.watchdogMs) * 1000);
        api->time_restart(e, &tv);
    }

    struct WaitTimer {
        pa_threaded_mainloop* mainloop;
        bool fired;
    };
    static void OnWaitTimer(pa_mainloop_api*, pa_time_event*, const struct timeval*,
                            void* userdata) {
        auto* t = static_cast<WaitTimer*>(userdata);
        t->fired = true;
        pa_threaded_mainloop_signal(t->mainloop, 0);
    }
};

PulseSound::PulseSound() : PulseSound(Tuning{}) {}

PulseSound::PulseSound(const Tuning& tuning) : m_tuning(tuning) { m_outputs.reserve(4); }

PulseSound::~PulseSound() { Uninitialize(); }

template <class Done>
bool PulseSound::WaitLocked(Done done, int timeoutMs) {
    if (done()) return true;
    PulseCallbacks::WaitTimer timer{m_mainloop, false};
    struct timeval tv;
    pa_gettimeofday(&tv);
    pa_timeval_add(&tv, static_cast<pa_usec_t>(timeoutMs) * 1000);
    pa_time_event* e = m_api->time_new(m_api, &tv, &PulseCallbacks::OnWaitTimer, &timer);
    while (!done() && !timer.fired) pa_threaded_mainloop_wait(m_mainloop);
    m_api->time_free(e);
    return done();
}

bool PulseSound::ConnectContextLocked(int timeoutMs, QString& error) {
    DropContextLocked();
    m_contextWasReady = false;
    m_context = pa_context_new(m_api, "Vantor");
    if (m_context == nullptr) {
        error = QStringLiteral("Cannot create a sound server connection");
        return false;
    }
    pa_context_set_state_callback(m_context, &PulseCallbacks::OnContextState, this);
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        error = PulseErrorText(m_context);
        DropContextLocked();
        return false;
    }
    const bool settled = WaitLocked(
        [this] {
            const pa_context_state_t s = pa_context_get_state(m_context);
            return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
        },
        timeoutMs);
    if (pa_context_get_state(m_context) == PA_CONTEXT_READY) return true;
    error = settled ? PulseErrorText(m_context) : QStringLiteral("The sound server does not answer");
    DropContextLocked();
    return false;
}

void PulseSound::DropContextLocked() {
    if (m_context == nullptr) return;
    pa_context_set_state_callback(m_context, nullptr, nullptr);
    pa_context_disconnect(m_context);
    pa_context_unref(m_context);
    m_context = nullptr;
    m_contextWasReady = false;
}

HRESULT32 PulseSound::Initialize() {
    if (m_mainloop != nullptr) return S_OK32;
    m_lost.store(false, std::memory_order_release);
    m_mainloop = pa_threaded_mainloop_new();
    if (m_mainloop == nullptr)
        return ReportFailure(E_FAIL32, QStringLiteral("Cannot start the sound thread"));
    m_api = pa_threaded_mainloop_get_api(m_mainloop);
    if (pa_threaded_mainloop_start(m_mainloop) < 0) {
        pa_threaded_mainloop_free(m_mainloop);
        m_mainloop = nullptr;
        return ReportFailure(E_FAIL32, QStringLiteral("Cannot start the sound thread"));
    }
    QString error;
    {
        Locker lock(m_mainloop);
        if (ConnectContextLocked(m_tuning.connectTimeoutMs, error)) {
            struct timeval tv;
            pa_gettimeofday(&tv);
            pa_timeval_add(&tv, static_cast<pa_usec_t>(m_tuning.watchdogMs) * 1000);
            m_watchdog = m_api->time_new(m_api, &tv, &PulseCallbacks::OnWatchdog, this);
            return S_OK32;
        }
    }
    pa_threaded_mainloop_stop(m_mainloop);
    pa_threaded_mainloop_free(m_mainloop);
    m_mainloop = nullptr;
    m_api = nullptr;
    return ReportFailure(E_FAIL32, QStringLiteral("Cannot reach the sound server: %1").arg(error));
}

void PulseSound::Uninitialize() {
    if (m_mainloop == nullptr) return;
    {
        Locker lock(m_mainloop);
        if (m_watchdog) {
            m_api->time_free(m_watchdog);
            m_watchdog = nullptr;
        }
        DropContextLocked();
    }
    pa_threaded_mainloop_stop(m_mainloop);
    pa_threaded_mainloop_free(m_mainloop);
    m_mainloop = nullptr;
    m_api = nullptr;
    m_lost.store(false, std::memory_order_release);
}

HRESULT32 PulseSound::QueryDefaultsLocked(QString& error) {
    if (m_context == nullptr || m_lost.load(std::memory_order_acquire)) {
        error = QStringLiteral("The sound server connection was lost");
        return E_FAIL32;
    }
    m_serverInfoDone = false;
    pa_operation* op = pa_context_get_server_info(m_context, &PulseCallbacks::OnServerInfo, this);
    if (op == nullptr) {
        error = PulseErrorText(m_context);
        return E_FAIL32;
    }
    const bool done = WaitLocked([this] { return m_serverInfoDone; }, m_tuning.connectTimeoutMs);
    if (!done) pa_operation_cancel(op);
    pa_operation_unref(op);
    if (!done) {
        error = QStringLiteral("The sound server does not answer");
        return E_FAIL32;
    }
    return S_OK32;
}

void PulseSound::SetDevices(const QString& input, const QString& output) {
    m_inputDevice = input.toStdString();
    m_outputDevice = output.toStdString();
}

HRESULT32 PulseSound::CheckDeviceLocked(bool input, const std::string& name, QString& error) {
    if (name.empty()) return S_OK32;
    m_deviceFound = false;
    m_deviceLookupDone = false;
    pa_operation* op =
        input ? pa_context_get_source_info_by_name(m_context, name.c_str(),
                                                   &PulseCallbacks::OnDeviceInfo<pa_source_info>, this)
              : pa_context_get_sink_info_by_name(m_context, name.c_str(),
                                                 &PulseCallbacks::OnDeviceInfo<pa_sink_info>, this);
    if (op == nullptr) {
        error = PulseErrorText(m_context);
        return E_FAIL32;
    }
    const bool done = WaitLocked([this] { return m_deviceLookupDone; }, m_tuning.connectTimeoutMs);
    if (!done) pa_operation_cancel(op);
    pa_operation_unref(op);
    if (done && m_deviceFound) return S_OK32;
    error = done ? QStringLiteral("The %1 device \"%2\" is not available")
                       .arg(input ? QStringLiteral("input") : QStringLiteral("output"),
                            QString::fromStdString(name))
                 : QStringLiteral("The sound server does not answer");
    return E_FAIL32;
}

void PulseSound::QueryInputFormatLocked() {
    m_inputDeviceFormat = PcmFormat{};
    const std::string name = m_inputDevice.empty() ? std::string(m_defaultSource) : m_inputDevice;
    if (name.empty() || m_context == nullptr) return;
    m_deviceLookupDone = false;
    pa_operation* op =
        pa_context_get_source_info_by_name(m_context, name.c_str(), &PulseCallbacks::OnSourceFormat, this);
    if (op == nullptr) return;
    // Without an answer the format stays unknown: the streams do not need it.
    if (!WaitLocked([this] { return m_deviceLookupDone; }, m_tuning.connectTimeoutMs)) pa_operation_cancel(op);
    pa_operation_unref(op);
}

PcmFormat PulseSound::InputDeviceFormat() const {
    if (m_mainloop == nullptr) return m_inputDeviceFormat;
    Locker lock(m_mainloop);
    return m_inputDeviceFormat;
}

HRESULT32 PulseSound::CheckOpenable(bool capture) {
    if (m_mainloop == nullptr)
        return ReportFailure(E_FAIL32, QStringLiteral("The sound server is not connected"));
    QString error;
    Locker lock(m_mainloop);
    if (QueryDefaultsLocked(error) < 0) return ReportFailure(E_FAIL32, error);
    const std::string& chosen = capture ? m_inputDevice : m_outputDevice;
    if (chosen.empty() && (capture ? m_defaultSource : m_defaultSink)[0] == '\0')
        return ReportFailure(E_FAIL32, capture ? QStringLiteral("No capture device found")
                                               : QStringLiteral("No playback device found"));
    if (CheckDeviceLocked(capture, chosen, error) < 0) return ReportFailure(E_FAIL32, error);
    if (capture) QueryInputFormatLocked();
    return S_OK32;
}

HRESULT32 PulseSound::OpenPlaybackDevice(std::unique_ptr<SoundPlaybackDevice>& device) {
    if (HRESULT32 hr = CheckOpenable(false)) return hr;
    device = std::make_unique<PulsePlaybackDevice>(*this);
    return S_OK32;
}

HRESULT32 PulseSound::OpenCaptureDevice(std::unique_ptr<SoundCaptureDevice>& device) {
    if (HRESULT32 hr = CheckOpenable(true)) return hr;
    device = std::make_unique<PulseCaptureDevice>(*this);
    return S_OK32;
}

void PulseSound::WakeEngine() {
    if (m_capture != nullptr)
        if (const AutoResetEvent* e = m_capture->WakeEvent()) e->Set();
}

void PulseSound::OnLoss() {
    if (m_lost.exchange(true, std::memory_order_acq_rel)) return;
    WakeEngine();
}

HRESULT32 PulseSound::RestoreSession() {
    if (!m_lost.load(std::memory_order_acquire)) return S_OK32;
    if (m_mainloop == nullptr)
        return ReportFailure(E_FAIL32, QStringLiteral("The sound server is not connected"));
    QString error;
    Locker lock(m_mainloop);
    // The rings keep their cursors and contents; only the streams go.
    for (PulseOutputBuffer* out : m_outputs) out->DropStreamForReconnect();
    if (m_capture) m_capture->DropStreamForReconnect();
    if (!ConnectContextLocked(m_tuning.reconnectTimeoutMs, error))
        return ReportFailure(DSERR_BUFFERLOST32,
                             QStringLiteral("The sound server is not available: %1").arg(error));
    // A server that has just come back answers before it has made its
    // devices again (PipeWire's PulseAudio server loads its sinks after it
    // listens): a stream that cannot open yet leaves the session lost, so
    // the engine tries again for as long as it retries a lost output.
    if (m_capture && !m_capture->ConnectLocked(error)) return ReportFailure(DSERR_BUFFERLOST32, error);
    for (PulseOutputBuffer* out : m_outputs)
        if (out->wantsStream() && !out->ConnectLocked(error)) return ReportFailure(DSERR_BUFFERLOST32, error);
    m_lost.store(false, std::memory_order_release);
    return S_OK32;
}

bool PulseSound::inputStalled() const {
    Locker lock(m_mainloop);
    return m_capture != nullptr && m_capture->stalled();
}

StreamLatencies PulseSound::Latencies() {
    Locker lock(m_mainloop);
    StreamLatencies out;
    if (m_context == nullptr) return out;
    auto query = [this](pa_stream* s, double& ms) {
        if (s == nullptr || pa_stream_get_state(s) != PA_STREAM_READY) return false;
        pa_operation* op = pa_stream_update_timing_info(
            s, [](pa_stream*, int, void* loop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0); },
            m_mainloop);
        if (op == nullptr) return false;
        WaitLocked([op] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; }, m_tuning.streamTimeoutMs);
        pa_operation_unref(op);
        pa_usec_t usec = 0;
        int negative = 0;
        if (pa_stream_get_latency(s, &usec, &negative) < 0) return false;
        ms = (negative ? -1.0 : 1.0) * double(usec) / 1000;
        return true;
    };
    pa_stream* played = nullptr;
    for (PulseOutputBuffer* o : m_outputs)
        if (pa_stream* s = o->PlayingStreamLocked()) played = s;
    out.outputKnown = query(played, out.outputMs);
    out.inputKnown = m_capture != nullptr && query(m_capture->StreamLocked(), out.inputMs);
    return out;
}

MonitorCounters PulseSound::monitorCounters() const {
    Locker lock(m_mainloop);
    MonitorCounters n;
    for (PulseOutputBuffer* out : m_outputs) {
        const MonitorCounters c = out->counters();
        n.underruns += c.underruns;
        n.skips += c.skips;
        n.serverUnderflows += c.serverUnderflows;
        n.serverOverflows += c.serverOverflows;
        n.deviceMoves += c.deviceMoves;
        n.startOvers += c.startOvers;
    }
    return n;
}
