// A capture ring held in memory with its notification positions: the
// bookkeeping the PulseAudio and WAV-file back ends share. The back end's
// producer thread writes captured bytes at the cursor and then calls
// SignalPositionsPassed. `Derived` supplies the lock that guards the
// positions against that thread (`RingLock()`, an RAII object) and how a
// failure is reported (`ReportFailure(code, text)`).
#pragma once

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

#include "audio/SoundLayer.h"
#include "platform/AutoResetEvent.h"

template <class Derived>
class CaptureRing : public SoundCaptureBuffer {
public:
    static constexpr int kMaxPositions = 16;

    HRESULT32 GetFormat(PcmFormat& format) override {
        format = m_format;
        return S_OK32;
    }

    HRESULT32 SetNotificationPositions(int count, const SoundNotifyPosition* positions) override {
        if (count < 0 || count > kMaxPositions)
            return self().ReportFailure(E_FAIL32, QStringLiteral("Too many notification positions"));
        auto lock = self().RingLock();
        for (int k = 0; k < count; ++k) m_positions[k] = positions[k];
        m_positionCount = count;
        return S_OK32;
    }

    HRESULT32 GetCurrentPosition(uint32_t& captureCursor) override {
        captureCursor = m_cursor.load(std::memory_order_acquire);
        return S_OK32;
    }

    HRESULT32 GetCapturedBytes(uint64_t& total) override {
        total = m_captured.load(std::memory_order_acquire);
        return S_OK32;
    }

    HRESULT32 Unlock(uint8_t*, uint32_t) override { return S_OK32; }

protected:
    // A silent ring of `bytes`.
    CaptureRing(const PcmFormat& format, uint32_t bytes)
        : m_format(format), m_size(bytes), m_ring(new uint8_t[bytes]) {
        std::memset(m_ring.get(), format.SilenceByte(), bytes);
    }

    // The region of the ring from `offset`, at most `length` bytes.
    HRESULT32 LockRegion(uint32_t offset, uint32_t length, uint8_t*& region, uint32_t& regionLength) {
        if (offset >= m_size)
            return self().ReportFailure(E_FAIL32, QStringLiteral("Lock outside the capture ring"));
        region = m_ring.get() + offset;
        regionLength = std::min(length, m_size - offset);
        return S_OK32;
    }

    // Producer thread, after `n` bytes were written from cursor `from` on
    // (the cursor already moved past them): counts them and sets the event
    // of each notification position passed, once per event.
    void SignalPositionsPassed(uint32_t from, size_t n) {
        m_captured.fetch_add(n, std::memory_order_release);
        const AutoResetEvent* lastSet = nullptr;
        for (int k = 0; k < m_positionCount; ++k) {
            const SoundNotifyPosition& p = m_positions[k];
            const uint64_t ahead = (static_cast<uint64_t>(p.offset) + m_size - from) % m_size;
            if (ahead < n && p.event != nullptr && p.event != lastSet) {
                p.event->Set();
                lastSet = p.event;
            }
        }
    }

    PcmFormat m_format;
    uint32_t m_size;
    std::unique_ptr<uint8_t[]> m_ring;
    SoundNotifyPosition m_positions[kMaxPositions];  // under RingLock
    int m_positionCount = 0;
    std::atomic<uint32_t> m_cursor{0};
    std::atomic<uint64_t> m_captured{0};  // bytes written since the ring was made

private:
    Derived& self() { return static_cast<Derived&>(*this); }
};
