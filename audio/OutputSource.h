// What the output plays instead of the monitor of the input: a source that
// fills each output block itself (the signal generator). The engine asks it
// for every block it moves; while the source answers true the block holds
// the source's sound, otherwise the captured block is played as before.
//
// Threads: called on the UI thread from the block transfer; must not
// allocate, block or call back into the engine.
#pragma once

#include <cstdint>

#include "audio/SoundLayer.h"

class OutputSource {
public:
    virtual ~OutputSource() = default;
    // Fills `bytes` (whole frames) of `out` in `format`, or answers false
    // (leaving `out` alone) when the source has nothing to play.
    virtual bool FillBlock(uint8_t* out, uint32_t bytes, const PcmFormat& format) = 0;
};
