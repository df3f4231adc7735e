/*
 * Implements the virtual back end that tests drive: devices and rings that hold bytes in memory
 * and move them only when a test calls Feed or PlayOut. Every interface call first passes through
 * VirtualSound::Enter, which can record it in `calls`, run `onCall` and answer a failure injected
 * by FailNext under a name such as "layer.Initialize". Rings register with the layer when built
 * and unregister when destroyed. The layer therefore counts live objects and keeps the current
 * capture ring and every output ring.
 */
#include "audio/VirtualSound.h"

#include <algorithm>
#include <cstring>

namespace {

// For example, 44100 Hz S16 stereo reads "44100/16/2", while a non-classic format shows its
// sample's name in the middle field.
std::string FormatText(const PcmFormat& f) {
    // Classic formats by their width, the others by their sample's name.
    const std::string sample = f.IsSupported() ? std::to_string(f.bits) : SampleName(f.sample).toStdString();
    return std::to_string(f.rate) + "/" + sample + "/" + std::to_string(f.channels);
}

class VirtualPlaybackDevice final : public SoundPlaybackDevice {
public:
    // Pairs with ObjectReleased in the destructor.
    explicit VirtualPlaybackDevice(VirtualSound& layer) : m_layer(layer) { m_layer.ObjectMade(); }
    ~VirtualPlaybackDevice() override {
        // A destructor cannot return a code, so an injected "playback.Release" failure only leaves
        // its text through ReportFailure.
        m_layer.Enter("playback", "Release");
        m_layer.ObjectReleased();
    }
    HRESULT32 SetFormat(const PcmFormat& format) override {
        // Enter runs before the format check, so even an unsupported format is recorded and can
        // meet an injected failure.
        if (HRESULT32 hr = m_layer.Enter("playback", "SetFormat", FormatText(format))) return hr;
        if (!format.IsEngineFormat()) return m_layer.UnsupportedFormat();
        return S_OK32;
    }
    HRESULT32 CreateOutputBuffer(const PcmFormat& format, uint32_t bytes,
                                 std::unique_ptr<SoundOutputBuffer>& buffer) override {
        // The name is drawn before Enter so that the recorded line names the ring this call would
        // make.
        const std::string name = m_layer.NextOutputName();
        if (HRESULT32 hr = m_layer.Enter("playback", "CreateOutputBuffer",
                                         std::to_string(bytes) + " -> " + name))
            return hr;
        // Unlike RingFits, this accepts a size that is not a whole number of frames; only zero is
        // refused.
        if (!format.IsEngineFormat() || bytes == 0) return m_layer.UnsupportedFormat();
        buffer = std::make_unique<VirtualOutputBuffer>(m_layer, name, format, bytes);
        return S_OK32;
    }

private:
    VirtualSound& m_layer;
};

class VirtualCaptureDevice final : public SoundCaptureDevice {
public:
    explicit VirtualCaptureDevice(VirtualSound& layer) : m_layer(layer) { m_layer.ObjectMade(); }
    ~VirtualCaptureDevice() override {
        m_layer.Enter("capture", "Release");
        m_layer.ObjectReleased();
    }
    HRESULT32 CreateCaptureBuffer(const PcmFormat& format, uint32_t bytes,
                                  std::unique_ptr<SoundCaptureBuffer>& buffer) override {
        const std::string name = m_layer.NextRingName();
        if (HRESULT32 hr = m_layer.Enter("capture", "CreateCaptureBuffer",
                                         std::to_string(bytes) + " " + FormatText(format) +
                                             " -> " + name))
            return hr;
        if (!format.IsEngineFormat() || bytes == 0) return m_layer.UnsupportedFormat();
        buffer = std::make_unique<VirtualCaptureBuffer>(m_layer, name, format, bytes);
        return S_OK32;
    }

private:
    VirtualSound& m_layer;
};

}  // namespace

// ---- Either ring -------------------------------------------------------------

VirtualRing::VirtualRing(VirtualSound& layer, std::string name, const PcmFormat& format, uint32_t bytes,
                         uint8_t fill)
    : m_layer(layer), m_name(std::move(name)), m_format(format), m_ring(bytes, fill) {}

HRESULT32 VirtualRing::RingFormat(PcmFormat& format) {
    if (HRESULT32 hr = m_layer.Enter(m_name, "GetFormat")) return hr;
    format = m_format;
    return S_OK32;
}

HRESULT32 VirtualRing::LockRing(uint32_t offset, uint32_t length, uint8_t*& region, uint32_t& regionLength,
                                const char* outside) {
    if (HRESULT32 hr = m_layer.Enter(m_name, "Lock", std::to_string(offset) + " " + std::to_string(length)))
        return hr;
    const auto size = static_cast<uint32_t>(m_ring.size());
    // An offset at or past the end is refused. A length past the end is clipped: with a 1000-byte
    // ring, offset 900 and length 300 give regionLength 100.
    if (offset >= size) return m_layer.ReportFailure(E_FAIL32, QString::fromLatin1(outside));
    region = m_ring.data() + offset;
    regionLength = std::min(length, size - offset);
    // Counts locks not yet unlocked; UnlockRing decrements it whatever region it is handed.
    ++m_locksHeld;
    return S_OK32;
}

HRESULT32 VirtualRing::UnlockRing(uint32_t length) {
    if (HRESULT32 hr = m_layer.Enter(m_name, "Unlock", std::to_string(length))) return hr;
    --m_locksHeld;
    return S_OK32;
}

// ---- Capture ring ------------------------------------------------------------

VirtualCaptureBuffer::VirtualCaptureBuffer(VirtualSound& layer, std::string name,
                                           const PcmFormat& format, uint32_t bytes)
    : VirtualRing(layer, std::move(name), format, bytes, format.SilenceByte()) {
    // Makes this the layer's capture ring, replacing any earlier one.
    m_layer.Register(this);
}

VirtualCaptureBuffer::~VirtualCaptureBuffer() {
    m_layer.Enter(m_name, "Release");
    m_layer.Unregister(this);
}

HRESULT32 VirtualCaptureBuffer::GetFormat(PcmFormat& format) { return RingFormat(format); }

HRESULT32 VirtualCaptureBuffer::SetNotificationPositions(int count,
                                                         const SoundNotifyPosition* positions) {
    if (HRESULT32 hr = m_layer.Enter(m_name, "SetNotificationPositions", std::to_string(count)))
        return hr;
    // The attempt is recorded before the count is checked; negative counts and counts over 16 are
    // refused.
    if (count < 0 || count > 16)
        return m_layer.ReportFailure(E_FAIL32, QStringLiteral("Too many notification positions"));
    // Events are kept by pointer and Feed sets them, so they must stay alive while these positions
    // are in place.
    m_positions.assign(positions, positions + count);
    return S_OK32;
}

HRESULT32 VirtualCaptureBuffer::GetCurrentPosition(uint32_t& captureCursor) {
    if (HRESULT32 hr = m_layer.Enter(m_name, "GetCurrentPosition")) return hr;
    captureCursor = m_cursor;
    return S_OK32;
}

HRESULT32 VirtualCaptureBuffer::GetCapturedBytes(uint64_t& total) {
    if (HRESULT32 hr = m_layer.Enter(m_name, "GetCapturedBytes")) return hr;
    total = m_captured;
    return S_OK32;
}

HRESULT32 VirtualCaptureBuffer::Start() {
    if (HRESULT32 hr = m_layer.Enter(m_name, "Start")) return hr;
    m_started = true;
    return S_OK32;
}

HRESULT32 VirtualCaptureBuffer::Lock(uint32_t offset, uint32_t length, uint8_t*& region,
                                     uint32_t& regionLength) {
    if (HRESULT32 hr = LockRing(offset, length, region, regionLength, "Lock outside the capture ring")) return hr;
    // A test can make one Lock return fewer bytes. Zero means no shortening, and it is cleared
    // after use; it stays armed if LockRing failed. A 100-byte region shortened by 40 gives 40.
    if (m_shortenNextLock != 0) {
        regionLength = std::min(regionLength, m_shortenNextLock);
        m_shortenNextLock = 0;
    }
    return S_OK32;
}

HRESULT32 VirtualCaptureBuffer::Unlock(uint8_t*, uint32_t length) { return UnlockRing(length); }

bool VirtualCaptureBuffer::Feed(const uint8_t* bytes, size_t n) {
    // Feed bypasses Enter, so it is neither recorded nor failable. Before Start it writes nothing
    // and answers false.
    if (!m_started || m_ring.empty()) return false;
    const uint32_t size = this->size();
    const uint32_t from = m_cursor;
    // Writing wraps, so a feed longer than the ring overwrites its own earlier bytes.
    for (size_t i = 0; i < n; ++i) {
        m_ring[m_cursor] = bytes[i];
        m_cursor = (m_cursor + 1) % size;
    }
    // Counts every fed byte, including any that were overwritten, so a reader can detect an
    // overrun.
    m_captured += n;
    for (const SoundNotifyPosition& p : m_positions) {
        // Byte p was written when it lies in [from, from + n) around the ring.
        const uint64_t ahead = (static_cast<uint64_t>(p.offset) + size - from) % size;
        if (ahead < n && p.event) p.event->Set();
    }
    return true;
}

// ---- Output ring -------------------------------------------------------------

VirtualOutputBuffer::VirtualOutputBuffer(VirtualSound& layer, std::string name,
                                         const PcmFormat& format, uint32_t bytes)
    // A fresh ring holds a pattern that is silence in no format, so a test
    // sees whether the engine silenced it.
    : VirtualRing(layer, std::move(name), format, bytes, 0x5A) {
    m_layer.Register(this);
}

VirtualOutputBuffer::~VirtualOutputBuffer() {
    m_layer.Enter(m_name, "Release");
    m_layer.Unregister(this);
}

HRESULT32 VirtualOutputBuffer::GetFormat(PcmFormat& format) { return RingFormat(format); }

HRESULT32 VirtualOutputBuffer::SetCurrentPosition(uint32_t offset) {
    if (HRESULT32 hr = m_layer.Enter(m_name, "SetCurrentPosition", std::to_string(offset)))
        return hr;
    // An offset equal to the size is also outside.
    if (offset >= m_ring.size())
        return m_layer.ReportFailure(E_FAIL32, QStringLiteral("Play cursor outside the ring"));
    m_playCursor = offset;
    return S_OK32;
}

HRESULT32 VirtualOutputBuffer::Lock(uint32_t offset, uint32_t length, uint8_t*& region,
                                    uint32_t& regionLength) {
    return LockRing(offset, length, region, regionLength, "Lock outside the output ring");
}

HRESULT32 VirtualOutputBuffer::Unlock(uint8_t*, uint32_t written) { return UnlockRing(written); }

HRESULT32 VirtualOutputBuffer::Play() {
    if (HRESULT32 hr = m_layer.Enter(m_name, "Play")) return hr;
    m_playing = true;
    return S_OK32;
}

HRESULT32 VirtualOutputBuffer::Stop() {
    if (HRESULT32 hr = m_layer.Enter(m_name, "Stop")) return hr;
    m_playing = false;
    return S_OK32;
}

HRESULT32 VirtualOutputBuffer::GetStatus(uint32_t& status) {
    if (HRESULT32 hr = m_layer.Enter(m_name, "GetStatus")) return hr;
    // A playing ring always loops, so Playing and Looping are reported together; the lost bit is
    // independent.
    status = (m_playing ? kSoundStatusPlaying | kSoundStatusLooping : 0) |
             (m_lost ? kSoundStatusBufferLost : 0);
    return S_OK32;
}

HRESULT32 VirtualOutputBuffer::Restore() {
    if (HRESULT32 hr = m_layer.Enter(m_name, "Restore")) return hr;
    // A buffer that is not lost succeeds at once and consumes no scripted answer.
    if (!m_lost) return S_OK32;
    HRESULT32 answer = S_OK32;
    // Each Restore of a lost buffer takes the next scripted answer; an empty queue means success.
    if (!restoreAnswers.empty()) {
        answer = restoreAnswers.front();
        restoreAnswers.pop_front();
    }
    if (answer == S_OK32) {
        m_lost = false;
        m_playing = false;  // a restored buffer is stopped
        return S_OK32;
    }
    // DSERR_BUFFERLOST32 keeps the buffer lost, telling the engine to try again later; any other
    // code reads as gone for good.
    return m_layer.ReportFailure(answer, answer == DSERR_BUFFERLOST32
                                             ? QStringLiteral("The output device is taken")
                                             : QStringLiteral("The output device is gone"));
}

std::vector<uint8_t> VirtualOutputBuffer::PlayOut(size_t n) {
    // A stopped or empty ring yields n bytes of silence and leaves the play cursor where it is.
    std::vector<uint8_t> out(n, m_format.SilenceByte());
    if (!m_playing || m_ring.empty()) return out;
    // Reads wrap around the ring and do not change its contents.
    for (size_t i = 0; i < n; ++i) {
        out[i] = m_ring[m_playCursor];
        m_playCursor = static_cast<uint32_t>((m_playCursor + 1) % m_ring.size());
    }
    return out;
}

// ---- Layer -------------------------------------------------------------------

HRESULT32 VirtualSound::Enter(const std::string& object, const char* call,
                              const std::string& args) {
    // Skips building the name when nothing would be recorded, injected or reported to a hook.
    if (!recordCalls && m_failures.empty() && !onCall) return S_OK32;
    std::string name = object + "." + call;
    if (onCall) onCall(name);
    if (recordCalls) calls.push_back(args.empty() ? name : name + " " + args);
    auto it = m_failures.find(name);
    if (it == m_failures.end()) return S_OK32;
    // `after` lets that many matching calls through before the failure begins.
    if (it->second.after > 0) {
        --it->second.after;
        return S_OK32;
    }
    // Copied before a possible erase, which would invalidate `it`.
    const Failure f = it->second;
    // A positive `times` counts down and removes the entry at zero; zero or less keeps failing.
    // With times 2 and after 1, the first call passes, the second and third fail, and the fourth
    // passes.
    if (it->second.times > 0 && --it->second.times == 0) m_failures.erase(it);
    return ReportFailure(f.code, f.text);
}

void VirtualSound::FailNext(const std::string& call, HRESULT32 code, const QString& text,
                            int times, int after) {
    // Replaces any failure already set for the same call name.
    m_failures[call] = Failure{code, text, times, after};
}

int VirtualSound::IndexOf(const std::string& prefix, int from) const {
    // A negative `from` starts at the first call; the result is -1 when no recorded call at or
    // after it starts with `prefix`.
    for (size_t i = static_cast<size_t>(std::max(from, 0)); i < calls.size(); ++i)
        if (calls[i].rfind(prefix, 0) == 0) return static_cast<int>(i);
    return -1;
}

int VirtualSound::Count(const std::string& prefix) const {
    int n = 0;
    // rfind with position 0 is a starts-with test.
    for (const std::string& c : calls) n += c.rfind(prefix, 0) == 0;
    return n;
}

HRESULT32 VirtualSound::Initialize() {
    if (HRESULT32 hr = Enter("layer", "Initialize")) return hr;
    m_initialized = true;
    return S_OK32;
}

void VirtualSound::Uninitialize() {
    Enter("layer", "Uninitialize");
    // The flag is cleared even when an injected failure hits this call.
    m_initialized = false;
}

HRESULT32 VirtualSound::OpenPlaybackDevice(std::unique_ptr<SoundPlaybackDevice>& device) {
    if (HRESULT32 hr = Enter("layer", "OpenPlaybackDevice")) return hr;
    // Nothing here checks m_initialized, so devices open before Initialize too.
    device = std::make_unique<VirtualPlaybackDevice>(*this);
    return S_OK32;
}

HRESULT32 VirtualSound::OpenCaptureDevice(std::unique_ptr<SoundCaptureDevice>& device) {
    if (HRESULT32 hr = Enter("layer", "OpenCaptureDevice")) return hr;
    device = std::make_unique<VirtualCaptureDevice>(*this);
    return S_OK32;
}

void VirtualSound::Sleep(int ms) {
    Enter("layer", "Sleep", std::to_string(ms));
    // Never blocks; it only advances the virtual clock.
    m_clockMs += ms;
}

void VirtualSound::Register(VirtualCaptureBuffer* ring) {
    // Only one capture ring is tracked; a newer one replaces the older.
    m_capture = ring;
    ++m_liveObjects;
}

void VirtualSound::Unregister(VirtualCaptureBuffer* ring) {
    // Clears the pointer only when it still names this ring, so destroying an older ring keeps a
    // newer one.
    if (m_capture == ring) m_capture = nullptr;
    --m_liveObjects;
}

void VirtualSound::Register(VirtualOutputBuffer* ring) {
    m_outputs.push_back(ring);
    ++m_liveObjects;
}

void VirtualSound::Unregister(VirtualOutputBuffer* ring) {
    // Removes every copy of the pointer while keeping the other output rings in creation order.
    m_outputs.erase(std::remove(m_outputs.begin(), m_outputs.end(), ring), m_outputs.end());
    --m_liveObjects;
}
