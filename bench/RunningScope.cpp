/*
 * Puts a ScopeState into a running 44100 Hz 16-bit stereo display state, then fills the engine's
 * raw block with a left sine and a fixed 3 kHz right sine; FillBlock alone refills the block for
 * another left sine.
 */
#include "RunningScope.h"

#include <cmath>
#include <cstdint>

#include "audio/Engine.h"
#include "scope/ScopeState.h"

void SetRunning(ScopeState& s, const LeftSine& left) {
    s.m_model.SelectRate(2);
    s.m_model.m_signal.m_stereo = 1;
    s.m_model.m_signal.m_sixteenBit = 1;
    s.m_model.m_signal.m_channel = 0;
    s.m_model.m_time.m_triggerEnabled = 1;
    s.m_model.m_triggerLevel = 0;
    s.m_model.m_acCoupling = 1;
    s.m_model.m_running = 1;
    s.m_model.m_drawEnabled = 1;
    s.m_model.m_firstTickDone = 1;
    // The ranges a 16-bit format starts with (Y-Rng at its middle position).
    s.m_model.m_time.m_timeYRangeValue = 10000;
    s.m_model.m_freq.m_freqYRangeValue = 5000;
    FillBlock(s, left);
}

void FillBlock(ScopeState& s, const LeftSine& left) {
    constexpr double kPi = 3.14159265358979323846;
    uint8_t* block = s.Engine().Sink().m_rawBlock;
    // Each frame takes 4 bytes, so the loop writes kRawBlockBytes / 4 frames.
    for (int i = 0; i < BlockSink::kRawBlockBytes / 4; ++i) {
        const int l = int(std::lround(left.mean + left.amplitude * std::sin(2 * kPi * left.hz * i / 44100.0)));
        const int r = int(std::lround(4000 * std::sin(2 * kPi * 3000 * i / 44100.0)));
        // Little-endian 16-bit samples: left low, left high, right low, right high; with the
        // defaults, frame 0 gives l = 500, stored as 0xF4, 0x01.
        block[4 * i] = uint8_t(l & 0xFF);
        block[4 * i + 1] = uint8_t((l >> 8) & 0xFF);
        block[4 * i + 2] = uint8_t(r & 0xFF);
        block[4 * i + 3] = uint8_t((r >> 8) & 0xFF);
    }
}
