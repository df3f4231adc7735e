// An output ring held in memory and played out through a MonitorPlayout: the
// bookkeeping the PulseAudio and WAV-file back ends share (the PulseAudio
// one replaces the playing part: it sends each written block to the server). `Derived` supplies
// the lock that guards the playout against its playing thread
// (`RingLock()`, an RAII object) and how a failure is reported
// (`ReportFailure(code, text)`).
#pragma once

#include <algorithm>
#include <cstring>
#include <memory>

#include "audio/MonitorPlayout.h"
#include "audio/SoundLayer.h"

template <class Derived>
class PlayoutRing : public SoundOutputBuffer {
public:
    HRESULT32 GetFormat(PcmFormat& format) override {
        format = m_format;
        return S_OK32;
    }

    HRESULT32 SetCurrentPosition(uint32_t offset) override {
        if (offset >= m_size)
            return self().ReportFailure(E_FAIL32, QStringLiteral("Play cursor outside the output ring"));
        auto lock = self().RingLock();
        m_playout.SetPosition(offset);
        return S_OK32;
    }

    HRESULT32 Lock(uint32_t offset, uint32_t length, uint8_t*& region, uint32_t& regionLength) override {
        if (offset >= m_size)
            return self().ReportFailure(E_FAIL32, QStringLiteral("Lock outside the output ring"));
        region = m_ring.get() + offset;
        regionLength = std::min(length, m_size - offset);
        return S_OK32;
    }

    // Written bytes normally follow the play cursor without a lock; only a
    // write the playout did not expect needs it.
    HRESULT32 Unlock(uint8_t* region, uint32_t written) override {
        const uint32_t offset = static_cast<uint32_t>(region - m_ring.get());
        if (!m_playout.Written(offset, written)) {
            auto lock = self().RingLock();
            m_playout.Resync(offset, written);
        }
        return S_OK32;
    }

    HRESULT32 Stop() override {
        auto lock = self().RingLock();
        m_playout.Stop();
        return S_OK32;
    }

protected:
    // A silent ring of `bytes`; the playout keeps `marginBytes` of lead.
    PlayoutRing(const PcmFormat& format, uint32_t bytes, uint32_t marginBytes)
        : m_format(format), m_size(bytes), m_ring(new uint8_t[bytes]) {
        std::memset(m_ring.get(), format.SilenceByte(), bytes);
        m_playout.Configure(m_ring.get(), bytes, format.blockAlign, format.SilenceByte(), marginBytes);
    }

    PcmFormat m_format;
    uint32_t m_size;
    std::unique_ptr<uint8_t[]> m_ring;
    MonitorPlayout m_playout;

private:
    Derived& self() { return static_cast<Derived&>(*this); }
};
