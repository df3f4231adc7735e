#include "audio/BlockSink.h"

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
