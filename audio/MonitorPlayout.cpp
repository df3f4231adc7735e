/*
 * Reads the ring out at the consumer's pace by following the writes. Written adds each continuing
 * write to a running byte count. Pull plays the difference between that count and the bytes
 * already played, after any lead silence. Both counts are 64-bit totals, so their difference is
 * the unplayed backlog even after the ring wraps. SetPosition and Play return to waiting, so play
 * resumes only at the next write.
 */
#include "audio/MonitorPlayout.h"

#include <algorithm>
#include <cstring>

void MonitorPlayout::Configure(uint8_t* ring, uint32_t size, uint32_t frameBytes,
                               uint8_t silence, uint32_t margin) {
    m_ring = ring;
    m_size = size;
    m_frameBytes = frameBytes == 0 ? 1 : frameBytes;
    m_silence = silence;
    // The margin is rounded down to whole frames: margin 1002 with 4-byte frames keeps 1000.
    m_margin = margin - margin % m_frameBytes;
    SetPosition(0);
}

void MonitorPlayout::SetPosition(uint32_t offset) {
    m_cursor.store(offset, std::memory_order_release);
    m_nextWrite = offset;
    // Treating everything written so far as played makes older writes unavailable, so the cursor
    // waits for a new one.
    m_played = m_written.load(std::memory_order_acquire);
    m_state = State::Waiting;
    m_silenceToPlay = 0;
}

void MonitorPlayout::Play() {
    if (m_playing) return;
    m_playing = true;
    m_state = State::Waiting;
    m_silenceToPlay = 0;
}

void MonitorPlayout::Stop() { m_playing = false; }

bool MonitorPlayout::Written(uint32_t offset, uint32_t length) {
    // Answering true keeps the caller from resyncing; a write of the whole ring is never followed.
    if (length == 0 || m_size == 0 || length >= m_size) return true;  // nothing new to follow
    if (offset != m_nextWrite) return false;
    m_nextWrite = (offset + length) % m_size;
    m_lastWriteLength.store(length, std::memory_order_relaxed);
    // Only the writer stores m_written, so a relaxed load is enough; the release store publishes
    // the ring bytes before the new count.
    m_written.store(m_written.load(std::memory_order_relaxed) + length, std::memory_order_release);
    return true;
}

void MonitorPlayout::Resync(uint32_t offset, uint32_t length) {
    if (m_size == 0) return;
    SetPosition(offset % m_size);
    Written(offset % m_size, length);
}

void MonitorPlayout::Pull(uint8_t* out, uint32_t n) {
    if (!m_playing || m_size == 0) {
        std::memset(out, m_silence, n);
        return;
    }
    const uint64_t written = m_written.load(std::memory_order_acquire);
    uint64_t available = written - m_played;
    if (m_state == State::Waiting) {
        if (available == 0) {
            std::memset(out, m_silence, n);
            return;
        }
        m_state = State::Running;
        m_silenceToPlay = m_margin;
    }

    uint32_t cursor = m_cursor.load(std::memory_order_relaxed);

    // Too far behind the writes: drop lead silence first, then skip sound.
    const uint64_t last = m_lastWriteLength.load(std::memory_order_relaxed);
    // Example: last write 4096, margin 2048 gives limit 8192 and target 6144; a lag of 9000 gives
    // an excess of 2856, taken from lead silence first, the rest rounded to frames.
    const uint64_t limit = std::min<uint64_t>(last + 2ull * m_margin, m_size);
    const uint64_t target = std::min<uint64_t>(last + m_margin, m_size);
    const uint64_t lag = available + m_silenceToPlay;
    if (lag > limit) {
        uint64_t excess = lag - target;
        const uint32_t dropped = static_cast<uint32_t>(std::min<uint64_t>(excess, m_silenceToPlay));
        m_silenceToPlay -= dropped;
        excess -= dropped;
        excess -= excess % m_frameBytes;
        // A skip never passes the newest written byte.
        excess = std::min(excess, available);
        if (excess != 0) {
            cursor = static_cast<uint32_t>((cursor + excess) % m_size);
            m_played += excess;
            available -= excess;
            m_skips.fetch_add(1, std::memory_order_relaxed);
        }
    }

    uint32_t done = std::min(n, m_silenceToPlay);
    std::memset(out, m_silence, done);
    m_silenceToPlay -= done;

    uint32_t take = static_cast<uint32_t>(std::min<uint64_t>(n - done, available));
    while (take != 0) {
        const uint32_t chunk = std::min(take, m_size - cursor);
        std::memcpy(out + done, m_ring + cursor, chunk);
        done += chunk;
        take -= chunk;
        m_played += chunk;
        cursor += chunk;
        if (cursor == m_size) cursor = 0;
    }
    // The output is short only when all written sound was used.
    if (done < n) {
        // Caught up with the writes: silence, then start over at the next one.
        std::memset(out + done, m_silence, n - done);
        m_state = State::Waiting;
        m_underruns.fetch_add(1, std::memory_order_relaxed);
    }
    m_cursor.store(cursor, std::memory_order_release);
}
