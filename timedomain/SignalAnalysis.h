// The time-domain analysis of one display block, as plain functions over
// spans: conversion of the raw block into two channel arrays, the trigger
// search and AC coupling. Nothing here keeps state between calls.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace timedomain {

// How the samples of a raw block are laid out: 8-bit unsigned with 128 as
// zero, or 16-bit signed little-endian; in stereo the left sample comes
// first in each frame.
struct SampleLayout {
    bool sixteenBit = false;
    bool stereo = false;
    int FrameBytes() const { return (sixteenBit ? 2 : 1) * (stereo ? 2 : 1); }
};

// Converts frames of `raw` into `left` and `right`, as many as both arrays
// hold and `raw` has whole frames for. Values are raw sample units stored as
// exact integers: byte - 128 for 8 bits, the signed value for 16 bits. The
// second array of a mono block reads 128.0 (8 bits) or 0.0 (16 bits).
void ConvertBlock(std::span<const uint8_t> raw, SampleLayout layout, std::span<double> left,
                  std::span<double> right);

// The last index the trigger search starts at; it reads a[0] .. a[3000].
constexpr int kTriggerSearchEnd = 2999;

// The first i in 0 .. 2999 (and below a.size() - 1) with a[i] < level <
// a[i + 1], both strict, the level compared as a double; nothing when no
// rising crossing is there.
std::optional<int> FindTrigger(std::span<const double> a, int level);

// How many leading values AC coupling works on: 1800 for 16-bit samples,
// 3600 for 8-bit ones (at most the array's length).
int CoupledCount(bool sixteenBit, std::size_t length);

// AC coupling into a copy: out[k] = in[k] - mean for the first `count`
// values, where mean is the mean of in[0] .. in[count - 1] summed in extended
// precision; the values from `count` on are copied as they are. Returns the
// mean. `out` must be as long as `in`; `in` is left untouched.
double CoupleAc(std::span<const double> in, std::span<double> out, int count);

}  // namespace timedomain
