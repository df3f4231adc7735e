// Conversion of the raw block into the two channel arrays, for the four
// sample layouts. Always 3600 frames: for formats whose block is shorter the
// frames beyond it keep the older bytes of m_rawBlock.
#include "scope/ScopeState.h"

namespace {
inline double S16(uint8_t lo, uint8_t hi) {
    int v = hi * 256 + lo;
    if (v > 32767) v -= 65536;
    return v;
}
}  // namespace

void ScopeState::ConvertBlock() {
    const uint8_t* b = m_rawBlock;
    const int n = kSampleCount;
    // Fresh arrays carry their mean: nothing is owed back by DC coupling.
    m_meanRemovedFrom = nullptr;
    m_meanRemovedCount = 0;
    if (!m_sixteenBit && !m_stereo) {
        for (int i = 0; i < n; ++i) {
            m_left[i] = b[i] - 128;
            m_right[i] = 128.0;  // the mono second array reads as 128, not 0
        }
    } else if (!m_sixteenBit && m_stereo) {
        for (int i = 0; i < n; ++i) {
            m_left[i] = b[2 * i] - 128;
            m_right[i] = b[2 * i + 1] - 128;
        }
    } else if (m_sixteenBit && !m_stereo) {
        for (int i = 0; i < n; ++i) {
            m_left[i] = S16(b[2 * i], b[2 * i + 1]);
            m_right[i] = 0.0;
        }
    } else {
        for (int i = 0; i < n; ++i) {
            m_left[i] = S16(b[4 * i], b[4 * i + 1]);
            m_right[i] = S16(b[4 * i + 2], b[4 * i + 3]);
        }
    }
}

