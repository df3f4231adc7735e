// A sound layer without a device or a clock, for tests.
//
// The test moves the capture cursor itself with bytes it chooses (Feed), which
// sets the notification events exactly where a device would; it reads what the
// monitor ring plays (VirtualOutputBuffer::Play); it marks output buffers lost
// and scripts the answers of Restore; it makes any call fail with a code and a
// text (FailNext). Every call made on the layer or its objects is recorded in
// `calls` in order, as "<object>.<Call>" followed by its main arguments:
//   layer.Initialize, layer.OpenPlaybackDevice, layer.OpenCaptureDevice,
//   layer.Sleep 10, layer.Uninitialize,
//   playback.SetFormat 11025/8/1, playback.CreateOutputBuffer 32768 -> out1,
//   capture.CreateCaptureBuffer 65536 11025/8/1 -> ring1, playback.Release, ...
//   ring1.Start, ring1.GetCapturedBytes, ring1.Lock 4096 4096, ring1.Unlock 4096,
//   ring1.Release, ...
//   out1.SetCurrentPosition 8192, out1.Play, out1.GetStatus, out1.Restore, ...
// Capture rings are named ring1, ring2, ... and output rings out1, out2, ...
// in the order they were created (the engine creates the monitor ring first).
// Time is a counter that only Sleep moves.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "audio/SoundLayer.h"

class VirtualSound;

// What the capture and output rings share: their name, format and bytes,
// GetFormat, and Lock and Unlock of a region of the ring, each recorded as a
// call of the ring.
class VirtualRing {
public:
    const std::string& name() const { return m_name; }
    const PcmFormat& format() const { return m_format; }
    int locksHeld() const { return m_locksHeld; }

protected:
    VirtualRing(VirtualSound& layer, std::string name, const PcmFormat& format, uint32_t bytes, uint8_t fill);
    HRESULT32 RingFormat(PcmFormat& format);
    // `outside`: the failure's text for an offset beyond the ring.
    HRESULT32 LockRing(uint32_t offset, uint32_t length, uint8_t*& region, uint32_t& regionLength,
                       const char* outside);
    HRESULT32 UnlockRing(uint32_t length);

    VirtualSound& m_layer;
    std::string m_name;
    PcmFormat m_format;
    std::vector<uint8_t> m_ring;
    int m_locksHeld = 0;
};

class VirtualCaptureBuffer final : public SoundCaptureBuffer, public VirtualRing {
public:
    VirtualCaptureBuffer(VirtualSound& layer, std::string name, const PcmFormat& format,
                         uint32_t bytes);
    ~VirtualCaptureBuffer() override;

    HRESULT32 GetFormat(PcmFormat& format) override;
    HRESULT32 SetNotificationPositions(int count, const SoundNotifyPosition* positions) override;
    HRESULT32 GetCurrentPosition(uint32_t& captureCursor) override;
    HRESULT32 GetCapturedBytes(uint64_t& total) override;
    HRESULT32 Start() override;
    HRESULT32 Lock(uint32_t offset, uint32_t length, uint8_t*& region,
                   uint32_t& regionLength) override;
    HRESULT32 Unlock(uint8_t* region, uint32_t length) override;

    uint32_t size() const { return static_cast<uint32_t>(m_ring.size()); }
    uint32_t cursor() const { return m_cursor; }
    bool started() const { return m_started; }
    const std::vector<SoundNotifyPosition>& positions() const { return m_positions; }
    // The next Lock gives a region of at most `length` bytes.
    void ShortenNextLock(uint32_t length) { m_shortenNextLock = length; }

    // Captures `n` bytes at the cursor (looping) and sets the event of every
    // notification position passed. Only while started.
    bool Feed(const uint8_t* bytes, size_t n);
    // Places the cursor without capturing anything (the captured count stays).
    void PlaceCursor(uint32_t offset) { m_cursor = offset % size(); }

private:
    std::vector<SoundNotifyPosition> m_positions;
    uint32_t m_cursor = 0;
    uint64_t m_captured = 0;  // bytes fed since the ring was made
    bool m_started = false;
    uint32_t m_shortenNextLock = 0;
};

class VirtualOutputBuffer final : public SoundOutputBuffer, public VirtualRing {
public:
    VirtualOutputBuffer(VirtualSound& layer, std::string name, const PcmFormat& format,
                        uint32_t bytes);
    ~VirtualOutputBuffer() override;

    HRESULT32 GetFormat(PcmFormat& format) override;
    HRESULT32 SetCurrentPosition(uint32_t offset) override;
    HRESULT32 Lock(uint32_t offset, uint32_t length, uint8_t*& region,
                   uint32_t& regionLength) override;
    HRESULT32 Unlock(uint8_t* region, uint32_t written) override;
    HRESULT32 Play() override;
    HRESULT32 Stop() override;
    HRESULT32 GetStatus(uint32_t& status) override;
    HRESULT32 Restore() override;

    const std::vector<uint8_t>& bytes() const { return m_ring; }
    uint32_t playCursor() const { return m_playCursor; }
    bool playing() const { return m_playing; }

    // What the ring plays next: `n` bytes from the play cursor, looping, and
    // the cursor moves on; silence while stopped.
    std::vector<uint8_t> PlayOut(size_t n);
    // Marks the buffer lost; Restore then answers from `restoreAnswers` (one
    // per call, front first) and, when they run out, 0. A 0 answer ends the
    // loss.
    void MarkLost() { m_lost = true; }
    bool lost() const { return m_lost; }
    std::deque<HRESULT32> restoreAnswers;
    // What GetMonitorCounters answers (tests set it).
    MonitorCounters counters;
    MonitorCounters GetMonitorCounters() const override { return counters; }

private:
    uint32_t m_playCursor = 0;
    bool m_playing = false;
    bool m_lost = false;
};

class VirtualSound final : public SoundLayer {
public:
    QString Name() const override { return QStringLiteral("virtual"); }
    // The format the simulated server runs its input device at (rate 0:
    // unknown, as a back end that cannot tell).
    PcmFormat deviceFormat;
    PcmFormat InputDeviceFormat() const override { return deviceFormat; }
    HRESULT32 Initialize() override;
    void Uninitialize() override;
    HRESULT32 OpenPlaybackDevice(std::unique_ptr<SoundPlaybackDevice>& device) override;
    HRESULT32 OpenCaptureDevice(std::unique_ptr<SoundCaptureDevice>& device) override;
    void Sleep(int ms) override;
    int64_t NowMs() override { return m_clockMs; }

    // Every call in the order made, while recordCalls is true (the default).
    // Benchmarks turn recording off so the layer allocates nothing per call.
    std::vector<std::string> calls;
    bool recordCalls = true;
    // Called with "<object>.<Call>" as each call begins, before a scripted
    // failure is answered: lets a test change the world at an exact moment.
    std::function<void(const std::string&)> onCall;
    // Position of the first recorded call that starts with `prefix` at or
    // after `from`; -1 when there is none.
    int IndexOf(const std::string& prefix, int from = 0) const;
    int Count(const std::string& prefix) const;

    // After `after` more calls named `call` (for example "out1.Lock" or
    // "layer.OpenCaptureDevice") have passed, the next `times` of them (-1 =
    // every one) fail with `code` and `text`.
    void FailNext(const std::string& call, HRESULT32 code, const QString& text, int times = 1,
                  int after = 0);

    // The capture ring that exists now (the newest), or nullptr.
    VirtualCaptureBuffer* capture() const { return m_capture; }
    // Output ring `index` among those that exist, in creation order.
    VirtualOutputBuffer* output(size_t index) const {
        return index < m_outputs.size() ? m_outputs[index] : nullptr;
    }
    bool initialized() const { return m_initialized; }
    // Objects made and not yet released (devices and rings).
    int liveObjects() const { return m_liveObjects; }

    // ---- For the virtual objects ----
    // Records `call`; answers a failure code when one was scripted for it.
    HRESULT32 Enter(const std::string& object, const char* call, const std::string& args = {});
    void Register(VirtualCaptureBuffer* ring);
    void Unregister(VirtualCaptureBuffer* ring);
    void Register(VirtualOutputBuffer* ring);
    void Unregister(VirtualOutputBuffer* ring);
    std::string NextRingName() { return "ring" + std::to_string(++m_ringsMade); }
    std::string NextOutputName() { return "out" + std::to_string(++m_outputsMade); }
    void ObjectMade() { ++m_liveObjects; }
    void ObjectReleased() { --m_liveObjects; }

private:
    struct Failure {
        HRESULT32 code;
        QString text;
        int times;
        int after;
    };
    std::map<std::string, Failure> m_failures;
    VirtualCaptureBuffer* m_capture = nullptr;
    std::vector<VirtualOutputBuffer*> m_outputs;
    int m_ringsMade = 0, m_outputsMade = 0, m_liveObjects = 0;
    bool m_initialized = false;
    int64_t m_clockMs = 0;
};
