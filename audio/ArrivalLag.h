// How far behind its own pace a capture stream's newest sound arrived. A
// stream that runs steadily delivers its bytes at the rate of the sound,
// give or take its fragments; after the reader was held up, the server
// hands over what it kept meanwhile, and until that backlog is through the
// newest sound the reader has is older than it would be in a steady run.
// The lag of an arrival is the wall time passed since the stream began less
// the time the bytes delivered so far last; its least value over the last
// few seconds is the steady case, and how far the last arrival's lag lies
// above it is the backlog. Only the last few seconds count, so a small
// difference between the sound's clock and the system's does not add up.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

class ArrivalLag {
public:
    // `bytesPerSecond`: the stream's byte rate (0: nothing is measured).
    explicit ArrivalLag(uint32_t bytesPerSecond = 0) : m_bytesPerSecond(bytesPerSecond) {}

    // Forgets what arrived: the stream starts over.
    void Reset() {
        m_started = false;
        m_bytes = 0;
    }

    // `bytes` arrived at `nowUs` (a monotonic clock, microseconds).
    void Arrived(int64_t nowUs, uint64_t bytes) {
        if (m_bytesPerSecond == 0) return;
        if (!m_started) {
            // The first arrival holds sound from before it: its lag counts
            // from the moment that sound began.
            m_started = true;
            m_startUs = nowUs - static_cast<int64_t>(bytes * 1000000 / m_bytesPerSecond);
            m_bytes = 0;
            m_slotStartUs = nowUs;
            m_slot = 0;
            m_slotsUsed = 1;
            m_least[0] = INT64_MAX;
        }
        m_bytes += bytes;
        m_lastUs = (nowUs - m_startUs) - static_cast<int64_t>(m_bytes * 1000000 / m_bytesPerSecond);
        if (nowUs - m_slotStartUs >= kSlotUs) {
            m_slot = (m_slot + 1) % kSlots;
            m_slotsUsed = std::min(m_slotsUsed + 1, kSlots);
            m_least[m_slot] = INT64_MAX;
            m_slotStartUs = nowUs;
        }
        m_least[m_slot] = std::min(m_least[m_slot], m_lastUs);
    }

    // How much later than in the steady case the newest sound arrived, in
    // microseconds; 0 before anything arrived.
    int64_t BacklogUs() const {
        if (!m_started) return 0;
        int64_t least = INT64_MAX;
        for (int k = 0; k < m_slotsUsed; ++k) least = std::min(least, m_least[k]);
        return std::max<int64_t>(0, m_lastUs - least);
    }

private:
    static constexpr int kSlots = 4;                  // seconds of history
    static constexpr int64_t kSlotUs = 1000000;
    uint32_t m_bytesPerSecond;
    bool m_started = false;
    int64_t m_startUs = 0;      // when the sound delivered so far began
    uint64_t m_bytes = 0;       // bytes delivered since then
    int64_t m_lastUs = 0;       // the last arrival's lag
    int64_t m_slotStartUs = 0;  // when the current slot began
    int m_slot = 0;
    int m_slotsUsed = 0;
    std::array<int64_t, kSlots> m_least{};  // least lag per second
};
