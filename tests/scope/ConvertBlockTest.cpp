#include <gtest/gtest.h>

#include "support/TestScope.h"
#include "timedomain/SignalAnalysis.h"

namespace {
struct Layout {
    int sixteenBit, stereo;
    // bytes written at the start of the raw block
    std::vector<uint8_t> bytes;
    double left0, right0, left1, right1;
};
}  // namespace

class ConvertBlockLayouts : public ::testing::TestWithParam<Layout> {};

TEST_P(ConvertBlockLayouts, ConvertsTheFirstFrames) {
    const Layout& c = GetParam();
    TestScope s;
    s.m_model.m_signal.m_sixteenBit = c.sixteenBit;
    s.m_model.m_signal.m_stereo = c.stereo;
    std::copy(c.bytes.begin(), c.bytes.end(), s.Engine().Sink().m_rawBlock);
    s.ConvertBlock();
    EXPECT_EQ(s.m_model.m_left[0], c.left0);
    EXPECT_EQ(s.m_model.m_right[0], c.right0);
    EXPECT_EQ(s.m_model.m_left[1], c.left1);
    EXPECT_EQ(s.m_model.m_right[1], c.right1);
}

INSTANTIATE_TEST_SUITE_P(
    AllFour, ConvertBlockLayouts,
    ::testing::Values(
        // 8-bit mono: the second array is filled with 128, not 0
        Layout{0, 0, {0, 255}, -128, 128.0, 127, 128.0},
        // 8-bit stereo: left first in each frame
        Layout{0, 1, {0, 255, 130, 126}, -128, 127, 2, -2},
        // 16-bit mono, little-endian signed; second array 0
        Layout{1, 0, {0xFF, 0x7F, 0x00, 0x80}, 32767, 0.0, -32768, 0.0},
        // 16-bit stereo
        Layout{1, 1, {0x01, 0x00, 0xFF, 0xFF, 0x10, 0x27, 0xF0, 0xD8}, 1, -1, 10000, -10000}));

TEST(ConvertBlock, PresetBlockIsSilenceIn8BitAndMinus32640In16Bit) {
    TestScope s;
    s.ConvertBlock();  // 8-bit mono preset
    for (int i = 0; i < ScopeState::kSampleCount; ++i) ASSERT_EQ(s.m_model.m_left[i], 0.0) << i;
    s.m_model.m_signal.m_sixteenBit = 1;
    s.m_model.m_signal.m_stereo = 1;
    s.ConvertBlock();
    EXPECT_EQ(s.m_model.m_left[0], -32640.0);
    EXPECT_EQ(s.m_model.m_right[0], -32640.0);
}

TEST(ConvertBlock, ReadsAlways3600FramesEvenBeyondAShortBlock) {
    // 11025 Hz 16-bit stereo delivers 1378 frames per block; the frames after
    // it keep whatever older bytes the raw block holds.
    TestScope s;
    s.m_model.m_signal.m_sixteenBit = 1;
    s.m_model.m_signal.m_stereo = 1;
    std::fill(s.Engine().Sink().m_rawBlock, s.Engine().Sink().m_rawBlock + 1378 * 4, 0);  // a silent new block
    s.Engine().Sink().m_rawBlock[3599 * 4] = 0x34;                        // an older byte, last frame
    s.Engine().Sink().m_rawBlock[3599 * 4 + 1] = 0x12;
    s.ConvertBlock();
    EXPECT_EQ(s.m_model.m_left[1377], 0.0);
    EXPECT_EQ(s.m_model.m_left[1378], -32640.0);  // preset 128,128
    EXPECT_EQ(s.m_model.m_left[3599], 0x1234);
}

// The conversion alone, over spans: it stops at the last whole frame of the
// bytes it is given and never writes past the shorter array.
TEST(ConvertBlockSpans, ConvertsOnlyWholeFramesThatFit) {
    const uint8_t raw[] = {0x01, 0x00, 0xFF, 0xFF, 0x10, 0x27};  // one and a half 16-bit stereo frames
    double left[3] = {9, 9, 9}, right[2] = {9, 9};
    timedomain::ConvertBlock(raw, {true, true}, left, right);
    EXPECT_EQ(left[0], 1);
    EXPECT_EQ(right[0], -1);
    EXPECT_EQ(left[1], 9);  // half a frame is not converted
    EXPECT_EQ(right[1], 9);
    const uint8_t mono[] = {0, 128, 255, 7};
    timedomain::ConvertBlock(mono, {false, false}, left, right);
    EXPECT_EQ(left[0], -128);
    EXPECT_EQ(left[1], 0);
    EXPECT_EQ(left[2], 9);  // the right array holds two values only
    EXPECT_EQ(right[1], 128.0);
}
