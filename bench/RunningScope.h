// A running scope to measure and to picture: the display state of a scope
// that runs 44100 Hz 16-bit stereo, with a block of two sines in the
// engine's m_rawBlock. Needs neither the benchmark library nor a window, so
// anything that wants this scope can share it.
#pragma once

class ScopeState;

// The left channel's sine (the right one is always a 3 kHz sine of
// amplitude 4000), in 16-bit sample units.
struct LeftSine {
    double mean = 500;
    double amplitude = 8000;
    double hz = 1000;
};

// The display state of a running scope: 44100 Hz 16-bit stereo, left
// channel, trigger on at level 0, AC coupling, the Y ranges a 16-bit format
// starts with (10000 and 5000), display running, the block filled.
void SetRunning(ScopeState& s, const LeftSine& left = {});
// `left` and the 3 kHz sine in m_rawBlock as 16-bit stereo frames.
void FillBlock(ScopeState& s, const LeftSine& left = {});
