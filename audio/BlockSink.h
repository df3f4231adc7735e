// Where the engine leaves the newest block it moved: the raw block the
// scope's display tick converts. The engine owns it, so nothing outside the
// engine has to hand it memory to write into, and it lives as long as the
// engine does.
#pragma once

#include <cstdint>

#include "audio/SampleFormat.h"

struct BlockSink {
    static constexpr uint32_t kRawBlockBytes = 44100;

    // 8-bit silence over the largest block (22048 bytes); the rest 0.
    BlockSink();

    // Copies `length` bytes (at most the raw block's size) to its start;
    // answers `length`.
    uint32_t Take(const uint8_t* block, uint32_t length);
    // A measuring format's block: its samples of type `sample` as 16-bit
    // little-endian ones, as many as fit; answers `length`.
    uint32_t TakeAs16Bits(const uint8_t* block, uint32_t length, SampleType sample);

    uint8_t m_rawBlock[kRawBlockBytes];
};
