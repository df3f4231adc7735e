/*
 * Keeps the newest block in a fixed 44100-byte buffer, cutting whatever does not fit; both methods
 * answer the full length given.
 */
#include "audio/BlockSink.h"

#include <algorithm>
#include <cstring>

BlockSink::BlockSink() {
    std::memset(m_rawBlock, 0, sizeof m_rawBlock);
    std::memset(m_rawBlock, 128, 22048);
}

uint32_t BlockSink::Take(const uint8_t* block, uint32_t length) {
    const uint32_t n = length < kRawBlockBytes ? length : kRawBlockBytes;
    if (n != 0) std::memcpy(m_rawBlock, block, n);
    return length;
}

uint32_t BlockSink::TakeAs16Bits(const uint8_t* block, uint32_t length, SampleType sample) {
    // 4-byte samples, length 8192: 2048 samples, under the 22050 cap.
    const size_t fit = std::min<size_t>(length / uint32_t(SampleBytes(sample)), kRawBlockBytes / 2);
    if (fit != 0) ConvertToS16Bytes(block, fit, sample, m_rawBlock);
    return length;
}
