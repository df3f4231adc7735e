/*
 * Tests SampleHistory, a ring of per-channel frames fed by raw PCM blocks. The tests check
 * conversion of each format to full-scale units and that only the newest frames are kept across
 * wraps. They check that stretch sums built partly from per-chunk sums match sample-by-sample sums
 * exactly. They also check that a new format restarts the history and that Push allocates nothing
 * on the calling thread.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "support/AllocCounter.h"
#include "support/SynthSignals.h"
#include "timedomain/SampleHistory.h"

using timedomain::SampleHistory;

namespace {

// The history's sums of channel `c` over [first, end) equal those of its
// samples, added one by one.
void ExpectSumsOfTheSamples(const SampleHistory& h, int c, uint64_t first, uint64_t end) {
    // Reference sums built one sample at a time from At.
    timedomain::StretchSums want;
    for (uint64_t f = first; f < end; ++f) want.Add(h.At(c, f));
    const timedomain::StretchSums got = h.Sums(c, first, end);
    ASSERT_EQ(got.n, end - first);
    // The comparison is exact, not within a tolerance, so the chunked sums must match the
    // one-by-one additions bit for bit.
    ASSERT_EQ(got.sum, want.sum) << first << ".." << end;
    ASSERT_EQ(got.sumSq, want.sumSq) << first << ".." << end;
    ASSERT_EQ(got.min, want.min) << first << ".." << end;
    ASSERT_EQ(got.max, want.max) << first << ".." << end;
}

TEST(SampleHistory, ConvertsEachFormatToFullScaleUnits) {
    struct Case {
        int bits, channels;
        std::vector<uint8_t> bytes;
        std::vector<float> left, right;
    };
    // 8-bit data is unsigned around 0x80, so 0xc0 (192) gives 64/128 = 0.5. 16-bit data is
    // little-endian and signed, so 0x8000 gives -1 and 0xc000 gives -0.5. Stereo frames alternate
    // left then right.
    const Case cases[] = {
        {8, 1, {0x80, 0xff, 0x00, 0xc0}, {0.0f, 127 / 128.0f, -1.0f, 0.5f}, {}},
        {8, 2, {0x80, 0x00, 0xff, 0x40}, {0.0f, 127 / 128.0f}, {-1.0f, -0.5f}},
        {16, 1, {0x00, 0x00, 0xff, 0x7f, 0x00, 0x80, 0x00, 0xc0}, {0.0f, 32767 / 32768.0f, -1.0f, -0.5f}, {}},
        {16, 2, {0x00, 0x40, 0x00, 0x80, 0xff, 0xff, 0x01, 0x00}, {0.5f, -1 / 32768.0f}, {-1.0f, 1 / 32768.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << "-bit, " << c.channels << " channel(s)");
        // 16 frames is more than any case holds, so nothing wraps.
        SampleHistory h(16);
        h.Push(c.bytes.data(), c.bytes.size(), 44100, c.channels, c.bits);
        ASSERT_EQ(h.Total(), c.left.size());
        EXPECT_EQ(h.Channels(), c.channels);
        std::vector<float> got(c.left.size());
        ASSERT_TRUE(h.Copy(0, 0, std::span<float>(got)));
        EXPECT_EQ(got, c.left);
        if (c.channels == 2) {
            ASSERT_TRUE(h.Copy(1, 0, std::span<float>(got)));
            EXPECT_EQ(got, c.right);
        } else {
            // Asking for channel 1 of a mono stream returns false.
            EXPECT_FALSE(h.Copy(1, 0, std::span<float>(got))) << "a mono stream has no right channel";
        }
    }
}

TEST(SampleHistory, KeepsTheNewestFramesAcrossWrapsAndBlockBoundaries) {
    // The capacity is rounded up to a power of two: 1000 becomes 1024.
    SampleHistory h(1000);  // rounded up to 1024
    ASSERT_EQ(h.Capacity(), 1024u);
    // Each ramp value is a whole 16-bit code, so quantising loses nothing and DOUBLE_EQ holds. The
    // right channel is negated, so reading the wrong channel would show.
    const auto ramp = [](int c, uint64_t i) { return (c ? -1.0 : 1.0) * double(i % 4000) / 32768.0; };
    uint64_t fed = 0;
    // Blocks of odd sizes, with a trailing half frame that must be ignored.
    for (size_t frames : {300u, 700u, 511u, 1500u, 3u}) {
        auto block = synth::Pcm(ramp, fed, frames, 2, 16);
        // One extra byte is less than a 4-byte stereo frame and must not be counted as a frame.
        block.push_back(0x55);
        h.Push(block.data(), block.size(), 22050, 2, 16);
        fed += frames;
    }
    ASSERT_EQ(h.Total(), fed);
    // 300+700+511+1500+3 = 3014 frames were fed; the newest 1024 are held, so the oldest is frame
    // 1990.
    EXPECT_EQ(h.Oldest(), fed - 1024);
    EXPECT_EQ(h.Held(), 1024u);
    std::vector<double> out(1024);
    ASSERT_TRUE(h.Copy(1, h.Oldest(), std::span<double>(out)));
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_DOUBLE_EQ(out[i], ramp(1, h.Oldest() + i)) << "frame " << h.Oldest() + i;
    // Starting one frame before Oldest reaches a frame no longer held; starting at fed-1, two
    // frames run past the last frame pushed.
    EXPECT_FALSE(h.Copy(0, h.Oldest() - 1, std::span<double>(out.data(), 2))) << "no longer held";
    EXPECT_FALSE(h.Copy(0, fed - 1, std::span<double>(out.data(), 2))) << "not yet pushed";
}

// The sums of a stretch come partly from sums kept per 256 frames; over any
// stretch held (aligned or not, within one such chunk, across the ring's
// wrap) they equal the sums of the samples themselves, exactly.
TEST(SampleHistory, SumsOfAnyHeldStretchEqualTheSamplesSums) {
    SampleHistory h(4096);
    const auto noise = [](int c, uint64_t i) { return std::sin(double(i) * (c ? 0.37 : 0.011)) * 0.9 + 0.05; };
    std::mt19937 random(7);
    uint64_t fed = 0;
    // Three ring-fulls plus 777 frames force several wraps. Random block sizes of 1 to 900 frames
    // seldom end on a chunk boundary.
    while (fed < 3 * 4096 + 777) {
        const size_t frames = 1 + random() % 900;
        const auto block = synth::Pcm(noise, fed, frames, 2, 16);
        h.Push(block.data(), block.size(), 44100, 2, 16);
        fed += frames;
        for (int trial = 0; trial < 20; ++trial) {
            const int c = int(random() % 2);
            // first lies in [Oldest, Total) and end in (first, Total], so every stretch is
            // non-empty and fully held.
            const uint64_t first = h.Oldest() + random() % h.Held();
            const uint64_t end = first + 1 + random() % (h.Total() - first);
            ASSERT_NO_FATAL_FAILURE(ExpectSumsOfTheSamples(h, c, first, end));
        }
    }
    // A stretch reaching outside what is held sums nothing: n is 0.
    EXPECT_EQ(h.Sums(0, h.Oldest() - 1, h.Total()).n, 0u) << "no longer held";
    EXPECT_EQ(h.Sums(0, h.Oldest(), h.Total() + 1).n, 0u) << "not yet pushed";
}

// Blocks of whole chunks (256 frames and multiples, up to more than the
// ring holds) start and end on chunk boundaries, where each block's chunk
// sums are made: every stretch held, aligned or not, still sums as its
// samples do.
TEST(SampleHistory, BlocksOfWholeChunksGiveTheSamplesSums) {
    constexpr size_t kChunk = SampleHistory::kChunk;
    struct Case {
        size_t blockFrames;
        int channels, bits;
    };
    for (const Case c : {Case{kChunk, 2, 16}, Case{2 * kChunk, 1, 8}, Case{5 * kChunk, 2, 16},
                         Case{16 * kChunk, 2, 8}, Case{40 * kChunk, 2, 16}}) {
        SCOPED_TRACE(testing::Message() << c.blockFrames << "-frame blocks, " << c.channels << " channels, "
                                        << c.bits << " bits");
        // 16 chunks, so the 40-chunk blocks overwrite the whole ring more than twice in one Push.
        SampleHistory h(16 * kChunk);
        // Every chunk holds different values.
        const auto signal = [](int ch, uint64_t i) {
            // The 0.001·(i % 97) term keeps chunks from repeating one another's values.
            return 0.7 * std::sin(double(i) * (ch ? 0.0123 : 0.0071)) + 0.001 * double(i % 97);
        };
        std::mt19937 random(3);
        uint64_t fed = 0;
        while (fed < 3 * h.Capacity() + 5 * kChunk) {
            const auto block = synth::Pcm(signal, fed, c.blockFrames, c.channels, c.bits);
            h.Push(block.data(), block.size(), 44100, c.channels, c.bits);
            fed += c.blockFrames;
            ASSERT_EQ(h.Total(), fed);
            for (int trial = 0; trial < 30; ++trial) {
                const int ch = int(random() % unsigned(c.channels));
                // The whole ring, a run of whole chunks, or any stretch.
                uint64_t first = h.Oldest(), end = h.Total();
                if (trial % 3 == 1) {
                    // Blocks are whole chunks, so Oldest is chunk-aligned and this picks a run of
                    // whole chunks starting on a boundary.
                    first = h.Oldest() + (random() % (h.Held() / kChunk)) * kChunk;
                    // end adds between one chunk and as many whole chunks as remain before Total.
                    end = first + kChunk * (1 + random() % ((h.Total() - first) / kChunk));
                } else if (trial % 3 == 2) {
                    first = h.Oldest() + random() % h.Held();
                    end = first + 1 + random() % (h.Total() - first);
                }
                ASSERT_NO_FATAL_FAILURE(ExpectSumsOfTheSamples(h, ch, first, end));
            }
        }
    }
}

TEST(SampleHistory, AnotherFormatStartsOver) {
    SampleHistory h(64);
    // 40 bytes at 4 bytes per stereo 16-bit frame make 10 frames; 7 mono 8-bit bytes make 7
    // frames.
    const std::vector<uint8_t> stereo16(40, 0x10), mono8(7, 0xff);
    h.Push(stereo16.data(), stereo16.size(), 44100, 2, 16);
    EXPECT_EQ(h.Total(), 10u);
    h.Push(mono8.data(), mono8.size(), 44100, 1, 8);
    // The total is 7, not 17: the change of format discarded the earlier frames.
    EXPECT_EQ(h.Total(), 7u);
    EXPECT_EQ(h.Bits(), 8);
    EXPECT_FLOAT_EQ(h.At(0, 0), 127 / 128.0f);
    // For 8-bit data the largest positive code 0xff is 127/128 of full scale.
    EXPECT_DOUBLE_EQ(h.PositiveFullScale(), 127 / 128.0);
}

TEST(SampleHistory, PushAllocatesNothing) {
    if (!alloccount::Counting()) GTEST_SKIP() << "allocations are not counted under a sanitizer";
    // 20 pushes of 5512 frames (110240 in all) wrap the 65536-frame ring, so the wrapping path is
    // measured too. The block is built before Begin, so its own allocation is not counted.
    SampleHistory h(1 << 16);
    const auto block = synth::Pcm([](int, uint64_t i) { return double(i % 100) / 100; }, 0, 5512, 2, 16);
    alloccount::Begin();
    for (int i = 0; i < 20; ++i) h.Push(block.data(), block.size(), 44100, 2, 16);
    EXPECT_EQ(alloccount::End(), 0);
}

}  // namespace
