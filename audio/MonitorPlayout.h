// How a played output ring is read out to a consumer that asks for bytes at
// its own pace (the WAV-file back end's clock).
//
// The engine writes each block into the ring once it has been captured, and
// the ring is played from its play cursor. A cursor that simply ran on would
// either overtake the writes (and play data a whole ring old) or trail them by
// nearly a ring (a second of delay). So the cursor follows the writes:
//   - After the play cursor is placed, and after playback starts, it waits
//     (playing silence) until the first block has been written at it.
//   - Then it plays `margin` bytes of silence, and from there the ring at the
//     server's pace: each later block is then written about `margin` before
//     the cursor reaches it, which absorbs the jitter of the wakes.
//   - Should the cursor catch up with the writes (a late wake, a modal dialog
//     on the UI thread), it plays silence and starts over as above, rather
//     than playing old ring contents.
//   - Should the writes run more than one block plus two margins ahead
//     (after a late first block, or when the server's clock is slower than the
//     input's), the cursor skips ahead to one block plus one margin behind the
//     newest write.
//   - A write of the whole ring at once (the engine's silence fill) is not
//     followed: it carries no new sound.
//   - While stopped it gives silence and the cursor stays where it is.
//
// Threads: Written runs on the UI thread without locking (it publishes the
// written count with release order). SetPosition, Play, Stop, Resync and Pull
// must be serialised by the caller (the WAV-file back end holds its mutex;
// Pull runs on its clock thread). Pull never allocates.
#pragma once

#include <atomic>
#include <cstdint>

class MonitorPlayout {
public:
    // `ring` of `size` bytes; `frameBytes` per frame; `silence` the byte value
    // of silence; `margin` bytes of lead kept ahead of the cursor.
    void Configure(uint8_t* ring, uint32_t size, uint32_t frameBytes, uint8_t silence,
                   uint32_t margin);

    // UI thread, serialised: the play cursor is placed at `offset`.
    void SetPosition(uint32_t offset);
    void Play();
    void Stop();
    bool playing() const { return m_playing; }

    // UI thread, lock-free: `length` bytes were written at `offset`. Answers
    // false when that region does not continue the writes followed so far;
    // the caller then calls Resync(offset, length) under its lock.
    bool Written(uint32_t offset, uint32_t length);
    // Serialised: follow the writes from `offset` on, `length` bytes of which
    // are already written.
    void Resync(uint32_t offset, uint32_t length);

    // Server thread, serialised: fills `out` with the next `n` bytes to play
    // (a whole number of frames).
    void Pull(uint8_t* out, uint32_t n);

    // Play cursor and counters, for tests and diagnostics.
    uint32_t cursor() const { return m_cursor.load(std::memory_order_acquire); }
    uint64_t underruns() const { return m_underruns.load(std::memory_order_relaxed); }
    uint64_t skips() const { return m_skips.load(std::memory_order_relaxed); }

private:
    enum class State { Waiting, Running };

    uint8_t* m_ring = nullptr;
    uint32_t m_size = 0;
    uint32_t m_frameBytes = 1;
    uint8_t m_silence = 0;
    uint32_t m_margin = 0;

    // Writer side (UI thread).
    uint32_t m_nextWrite = 0;                   // where a continuing write starts
    std::atomic<uint64_t> m_written{0};         // bytes written since the start
    std::atomic<uint32_t> m_lastWriteLength{0}; // length of the newest write

    // Reader side (serialised).
    bool m_playing = false;
    State m_state = State::Waiting;
    uint64_t m_played = 0;           // bytes of m_written already played
    uint32_t m_silenceToPlay = 0;    // lead silence still to give
    std::atomic<uint32_t> m_cursor{0};
    std::atomic<uint64_t> m_underruns{0};
    std::atomic<uint64_t> m_skips{0};
};
