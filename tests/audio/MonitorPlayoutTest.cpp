// The monitor ring's read-out to a sound server that asks at its own pace.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "audio/MonitorPlayout.h"

namespace {

constexpr uint32_t kBlock = 100, kRing = 8 * kBlock, kMargin = 20;
constexpr uint8_t kSilence = 0x80;

class Playout : public ::testing::Test {
protected:
    void SetUp() override {
        ring.assign(kRing, 0x11);  // stale contents, never silence
        playout.Configure(ring.data(), kRing, 1, kSilence, kMargin);
    }
    // The engine writes block `seed` at `offset`.
    std::vector<uint8_t> Write(uint32_t offset, uint8_t seed) {
        std::vector<uint8_t> b(kBlock);
        for (uint32_t i = 0; i < kBlock; ++i) b[i] = static_cast<uint8_t>(seed * 16 + i % 13);
        std::memcpy(ring.data() + offset, b.data(), kBlock);
        EXPECT_TRUE(playout.Written(offset, kBlock));
        return b;
    }
    // The server asks for `n` bytes in requests of `chunk`.
    std::vector<uint8_t> Pull(uint32_t n, uint32_t chunk = 10) {
        std::vector<uint8_t> out(n);
        for (uint32_t done = 0; done < n; done += chunk)
            playout.Pull(out.data() + done, std::min(chunk, n - done));
        return out;
    }
    static std::vector<uint8_t> Silence(size_t n) { return std::vector<uint8_t>(n, kSilence); }
    static std::vector<uint8_t> Cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }

    std::vector<uint8_t> ring;
    MonitorPlayout playout;
};

}  // namespace

TEST_F(Playout, OnScheduleItPlaysEveryBlockInOrderAfterTheLead) {
    playout.SetPosition(200);
    playout.Play();
    std::vector<uint8_t> heard = Pull(50);  // before the first block: silence, cursor waits
    EXPECT_EQ(heard, Silence(50));
    EXPECT_EQ(playout.cursor(), 200u);

    std::vector<uint8_t> expected = Silence(kMargin);
    heard.clear();
    uint32_t offset = 200;
    for (int k = 0; k < 20; ++k) {  // two and a half laps of the ring
        expected = Cat(expected, Write(offset, static_cast<uint8_t>(k + 1)));
        offset = (offset + kBlock) % kRing;
        heard = Cat(heard, Pull(kBlock));
    }
    expected.resize(heard.size());
    EXPECT_EQ(heard, expected);
    EXPECT_EQ(playout.underruns(), 0u);
    EXPECT_EQ(playout.skips(), 0u);
}

TEST_F(Playout, ALateBlockGivesSilenceNeverOldRingContents) {
    playout.SetPosition(0);
    playout.Play();
    const std::vector<uint8_t> b1 = Write(0, 1);
    EXPECT_EQ(Pull(kMargin + kBlock), Cat(Silence(kMargin), b1));
    // The next block is late: the cursor stops at the writes and plays
    // silence, not the stale 0x11 bytes ahead of it.
    EXPECT_EQ(Pull(30), Silence(30));
    EXPECT_EQ(playout.underruns(), 1u);
    EXPECT_EQ(playout.cursor(), kBlock);
    // When it comes, the lead is kept again before it.
    const std::vector<uint8_t> b2 = Write(kBlock, 2);
    EXPECT_EQ(Pull(kMargin + kBlock), Cat(Silence(kMargin), b2));
}

TEST_F(Playout, WritesFarAheadAreCaughtUpToOneBlockAndALead) {
    playout.SetPosition(0);
    playout.Play();
    std::vector<uint8_t> all;
    for (int k = 0; k < 4; ++k) all = Cat(all, Write(k * kBlock, static_cast<uint8_t>(k + 1)));
    // 400 bytes waiting: the cursor skips to the newest block less the lead.
    const std::vector<uint8_t> heard = Pull(kBlock + kMargin);
    EXPECT_EQ(heard, std::vector<uint8_t>(all.end() - (kBlock + kMargin), all.end()));
    EXPECT_EQ(playout.skips(), 1u);
}

TEST_F(Playout, AWholeRingFillIsNotFollowed) {
    playout.SetPosition(300);
    playout.Play();
    std::memset(ring.data(), kSilence, kRing);
    EXPECT_TRUE(playout.Written(0, kRing));
    EXPECT_EQ(Pull(200), Silence(200));
    EXPECT_EQ(playout.cursor(), 300u);  // still waiting for the first block
    const std::vector<uint8_t> b = Write(300, 5);
    EXPECT_EQ(Pull(kMargin + kBlock), Cat(Silence(kMargin), b));
}

TEST_F(Playout, StoppedItIsSilentAndResumesWithTheNewestSound) {
    playout.SetPosition(0);
    playout.Play();
    const std::vector<uint8_t> b1 = Write(0, 1);
    EXPECT_EQ(Pull(kMargin + kBlock), Cat(Silence(kMargin), b1));
    playout.Stop();
    std::vector<uint8_t> written;
    for (int k = 1; k < 6; ++k) {
        written = Cat(written, Write(k * kBlock, static_cast<uint8_t>(k + 1)));
        EXPECT_EQ(Pull(kBlock), Silence(kBlock));
    }
    EXPECT_EQ(playout.cursor(), kBlock);  // stayed where it stopped
    playout.Play();
    // Resumes a lead before the newest block, not with the blocks of the pause.
    EXPECT_EQ(Pull(kMargin + kBlock),
              std::vector<uint8_t>(written.end() - (kMargin + kBlock), written.end()));
}

TEST_F(Playout, AWriteElsewhereIsFollowedAfterAResync) {
    playout.SetPosition(200);
    playout.Play();
    std::vector<uint8_t> b(kBlock, 0x42);
    std::memcpy(ring.data() + 500, b.data(), kBlock);
    EXPECT_FALSE(playout.Written(500, kBlock));
    playout.Resync(500, kBlock);
    EXPECT_EQ(Pull(kMargin + kBlock), Cat(Silence(kMargin), b));
    EXPECT_EQ(playout.cursor(), 600u);
}

TEST_F(Playout, StereoSixteenBitKeepsWholeFrames) {
    // 4-byte frames; a lead of 22 bytes is cut to 20.
    playout.Configure(ring.data(), kRing, 4, 0x00, 22);
    playout.SetPosition(0);
    playout.Play();
    std::vector<uint8_t> all;
    for (int k = 0; k < 4; ++k) all = Cat(all, Write(k * kBlock, static_cast<uint8_t>(k + 1)));
    std::vector<uint8_t> heard(kBlock + 20);
    playout.Pull(heard.data(), static_cast<uint32_t>(heard.size()));
    EXPECT_EQ(heard, std::vector<uint8_t>(all.end() - (kBlock + 20), all.end()));
    EXPECT_EQ(playout.cursor() % 4, 0u);
}

// Whatever the schedule (blocks late, bunched, more than a ring at once,
// stops, a write elsewhere), what Pull hands out never goes back: each frame
// holds the serial number of its write, and the serials heard rise strictly.
// A ring read out a lap late would repeat its serials from a ring earlier.
TEST_F(Playout, NoScheduleRepeatsSoundAlreadyPlayed) {
    constexpr uint32_t kFrame = 4, kFrames = kBlock / kFrame;  // 25 frames a block
    playout.Configure(ring.data(), kRing, kFrame, 0x00, kMargin);
    playout.SetPosition(0);
    playout.Play();
    std::mt19937 random(23);
    uint32_t serial = 0, offset = 0, last = 0, heardFrames = 0;
    auto write = [&] {
        for (uint32_t f = 0; f < kFrames; ++f) {
            ++serial;  // never 0, the silence
            std::memcpy(ring.data() + offset + f * kFrame, &serial, kFrame);
        }
        if (!playout.Written(offset, kBlock)) playout.Resync(offset, kBlock);
        offset = (offset + kBlock) % kRing;
    };
    for (int step = 0; step < 4000; ++step) {
        const uint32_t r = random() % 100;
        if (r < 45) {
            write();
        } else if (r < 50) {
            for (int k = 0; k < 12; ++k) write();  // more than a ring at once
        } else if (r < 52) {
            offset = (offset + kBlock * (1 + random() % 7)) % kRing;  // a write elsewhere
            write();
        } else if (r < 54) {
            playout.Stop();
        } else if (r < 57) {
            playout.Play();
        } else {
            std::vector<uint8_t> out(kFrame * (1 + random() % (3 * kFrames)));
            playout.Pull(out.data(), static_cast<uint32_t>(out.size()));
            for (size_t i = 0; i < out.size(); i += kFrame) {
                uint32_t s = 0;
                std::memcpy(&s, out.data() + i, kFrame);
                if (s == 0) continue;
                ASSERT_GT(s, last) << "step " << step << ": serial " << s << " heard after " << last;
                ASSERT_LE(s, serial) << "step " << step << ": a frame never written";
                last = s;
                ++heardFrames;
            }
        }
    }
    EXPECT_GT(heardFrames, 10000u) << "the schedule played sound";
    EXPECT_GT(playout.underruns(), 0u);
    EXPECT_GT(playout.skips(), 0u);
}
