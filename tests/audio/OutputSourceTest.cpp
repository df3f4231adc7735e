// An output source (the signal generator) in place of the monitor: while it
// plays, the output ring carries its blocks and the scope still gets the
// captured ones; once it stops, the monitor of the input resumes.
#include "EngineFixture.h"

namespace {

// Fills `blocks` blocks with a byte of its own, then has nothing to play.
class FakeSource : public OutputSource {
public:
    bool FillBlock(uint8_t* out, uint32_t bytes, const PcmFormat& format) override {
        lastFormat = format;
        if (blocks == 0) return false;
        --blocks;
        std::memset(out, fill, bytes);
        return true;
    }
    int blocks = 0;
    uint8_t fill = 0x5a;
    PcmFormat lastFormat;
};

TEST_F(EngineFixture, OutputSourcePlaysInsteadOfTheMonitorAndTheMonitorResumesAfter) {
    StartAt(0, 2, 1, 1);
    const uint32_t B = engine->BlockBytes();
    FakeSource source;
    source.blocks = 2;
    engine->SetOutputSource(&source);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const std::vector<uint8_t> block = Pattern(B, uint8_t(i * 11 + 3));
        ASSERT_TRUE(ring()->Feed(block.data(), block.size()));
        ASSERT_TRUE(engine->NotifyEvent().Take());
        ASSERT_EQ(engine->TransferBlock(), S_OK32);
        // The scope sees what was captured either way.
        EXPECT_EQ(std::memcmp(engine->Sink().m_rawBlock, block.data(), B), 0);
        const std::vector<uint8_t> played = monitor()->PlayOut(B);
        if (i < 2)
            EXPECT_TRUE(All(played.data(), B, 0x5a));
        else
            EXPECT_EQ(played, block);
    }
    EXPECT_EQ(source.lastFormat, PcmFormat::Make(44100, 2, 16));
    engine->SetOutputSource(nullptr);
}

}  // namespace
