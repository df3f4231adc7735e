// Moving captured blocks to the scope and the monitor ring, on the virtual
// sound layer.
#include "EngineFixture.h"

namespace {

class BlockTransfer : public EngineFixture {
protected:
    // Captures `block` and answers whether that woke the run loop.
    bool Capture(const std::vector<uint8_t>& block) {
        EXPECT_TRUE(ring()->Feed(block.data(), block.size()));
        return engine->NotifyEvent().Take();
    }
    bool RingHolds(const VirtualOutputBuffer* out, uint32_t offset,
                   const std::vector<uint8_t>& block) const {
        return std::memcmp(out->bytes().data() + offset, block.data(), block.size()) == 0;
    }
    bool RawBlockHolds(const std::vector<uint8_t>& block) const {
        return std::memcmp(engine->Sink().m_rawBlock, block.data(), block.size()) == 0;
    }
};

}  // namespace

// Block after block through the whole capture ring and past its end: each
// wake reads the next capture block, writes it two blocks on in both output
// rings, and the monitor plays exactly what was captured, in order.
TEST_F(BlockTransfer, BlocksFlowThroughTheRingsAndWrap) {
    struct Case {
        int rateIndex, stereo, sixteenBit;
        uint32_t block;
    } cases[] = {{0, 0, 0, 4096}, {0, 1, 1, 5512}, {2, 1, 1, 22048}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.block);
        StartAt(0, c.rateIndex, c.stereo, c.sixteenBit);
        const uint32_t B = c.block;
        ASSERT_EQ(engine->BlockBytes(), B);
        ASSERT_EQ(engine->CaptureBufferBytes(), 16 * B);
        ASSERT_EQ(engine->OutputBufferBytes(), 8 * B);
        for (uint32_t i = 0; i < 20; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(engine->CaptureReadOffset(), (i * B) % (16 * B));
            const uint32_t write = ((i + 2) * B) % (8 * B);
            EXPECT_EQ(engine->OutputWriteOffset(), write);

            const std::vector<uint8_t> block = Pattern(B, static_cast<uint8_t>(i * 13 + 1));
            ASSERT_TRUE(Capture(block));
            ASSERT_EQ(engine->TransferBlock(), S_OK32);
            EXPECT_TRUE(RawBlockHolds(block));
            EXPECT_TRUE(RingHolds(monitor(), write, block));
            EXPECT_TRUE(RingHolds(staging(), write, block));
            EXPECT_EQ(monitor()->PlayOut(B), block);
            EXPECT_EQ(ring()->locksHeld() + monitor()->locksHeld() + staging()->locksHeld(), 0);
        }
        // The part of m_rawBlock after the block keeps its 0x80 preset.
        EXPECT_TRUE(All(engine->Sink().m_rawBlock + B, 22048 - B, 0x80));
        Reset();
    }
}

TEST_F(BlockTransfer, ReadAndWriteOffsetsFollowTheRingsFromCursorZero) {
    StartAt(0);  // 11025 Hz 8-bit mono, 4096-byte blocks
    std::vector<uint32_t> reads, writes;
    for (int i = 0; i < 17; ++i) {
        reads.push_back(engine->CaptureReadOffset());
        writes.push_back(engine->OutputWriteOffset());
        ASSERT_TRUE(Capture(Pattern(4096, static_cast<uint8_t>(i))));
        ASSERT_EQ(engine->TransferBlock(), S_OK32);
    }
    const std::vector<uint32_t> expectedReads = {0,     4096,  8192,  12288, 16384, 20480,
                                                 24576, 28672, 32768, 36864, 40960, 45056,
                                                 49152, 53248, 57344, 61440, 0};
    const std::vector<uint32_t> expectedWrites = {8192,  12288, 16384, 20480, 24576, 28672,
                                                  0,     4096,  8192,  12288, 16384, 20480,
                                                  24576, 28672, 0,     4096,  8192};
    EXPECT_EQ(reads, expectedReads);
    EXPECT_EQ(writes, expectedWrites);
}

// The notification event coalesces: a wake may stand for several block ends.
// It moves every complete block waiting, oldest first; each reaches the
// monitor, only the newest stays in m_rawBlock; a part of a block waits.
TEST_F(BlockTransfer, WakeMovesEveryCompleteBlockWaitingOldestFirst) {
    StartAt(0);
    std::vector<uint8_t> three;
    std::vector<std::vector<uint8_t>> blocks;
    for (int i = 0; i < 3; ++i) {
        blocks.push_back(Pattern(4096, static_cast<uint8_t>(i * 40 + 1)));
        three.insert(three.end(), blocks.back().begin(), blocks.back().end());
    }
    const std::vector<uint8_t> half = Pattern(2048, 200);
    three.insert(three.end(), half.begin(), half.end());
    ASSERT_TRUE(Capture(three));  // three block ends passed, one wake
    ASSERT_EQ(engine->TransferBlock(), S_OK32);
    EXPECT_EQ(sound->Count("ring1.Lock"), 3);
    EXPECT_EQ(engine->Counters().blocksTransferred, 3u);
    EXPECT_EQ(engine->Counters().catchUpWakes, 1u);
    EXPECT_TRUE(RawBlockHolds(blocks[2]));
    EXPECT_EQ(engine->CaptureReadOffset(), 12288u);
    EXPECT_EQ(engine->OutputWriteOffset(), (8192u + 12288u) % 32768u);
    for (const auto& block : blocks) EXPECT_EQ(monitor()->PlayOut(4096), block);
    EXPECT_FALSE(engine->NotifyEvent().Take());

    // A wake with no complete block waiting moves nothing.
    sound->calls.clear();
    ASSERT_EQ(engine->TransferBlock(), S_OK32);
    EXPECT_EQ(sound->IndexOf("ring1.Lock"), -1);
    // The rest of the fourth block completes it.
    const std::vector<uint8_t> rest = Pattern(2048, 77);
    ASSERT_TRUE(Capture(rest));
    ASSERT_EQ(engine->TransferBlock(), S_OK32);
    std::vector<uint8_t> fourth = half;
    fourth.insert(fourth.end(), rest.begin(), rest.end());
    EXPECT_TRUE(RawBlockHolds(fourth));
    EXPECT_EQ(engine->Counters().blocksTransferred, 4u);
    EXPECT_EQ(engine->Counters().blocksLost, 0u);
}

// When the loop falls so far behind that the capture ring is overrun, the
// blocks written over are counted as lost and the transfer goes on with the
// oldest block still whole: 18 blocks waiting in a 16-block ring lose the
// first three and move the other 15 in order.
TEST_F(BlockTransfer, OverrunCaptureRingCountsTheLostBlocks) {
    for (uint32_t start : {0u, 4096u * 5}) {
        SCOPED_TRACE(start);
        StartAt(start);
        std::vector<std::vector<uint8_t>> blocks;
        for (int i = 0; i < 18; ++i) {
            blocks.push_back(Pattern(4096, static_cast<uint8_t>(i * 11 + 3)));
            ASSERT_TRUE(ring()->Feed(blocks.back().data(), 4096));
        }
        ASSERT_TRUE(engine->NotifyEvent().Take());
        ASSERT_EQ(engine->TransferBlock(), S_OK32);
        EXPECT_EQ(engine->Counters().blocksLost, 3u);
        EXPECT_EQ(engine->Counters().overruns, 1u);
        EXPECT_EQ(engine->Counters().blocksTransferred, 15u);
        EXPECT_TRUE(RawBlockHolds(blocks[17]));
        EXPECT_EQ(engine->CaptureReadOffset(), (start + 18 * 4096) % 65536);
        // The monitor ring holds 8 blocks: the newest eight of the fifteen.
        for (int i = 10; i < 18; ++i)
            EXPECT_TRUE(RingHolds(monitor(), (start + 8192u + (i - 3) * 4096u) % 32768u, blocks[i])) << i;
        // From here on blocks flow one by one again.
        const std::vector<uint8_t> next = Pattern(4096, 9);
        ASSERT_TRUE(Capture(next));
        ASSERT_EQ(engine->TransferBlock(), S_OK32);
        EXPECT_TRUE(RawBlockHolds(next));
        EXPECT_EQ(engine->Counters().blocksLost, 3u);
        Reset();
    }
}

TEST_F(BlockTransfer, SilenceReachesTheScopeUnchanged) {
    struct Case {
        int sixteenBit;
        uint8_t silence;
    } cases[] = {{0, 0x80}, {1, 0x00}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sixteenBit);
        StartAt(0, 0, 0, c.sixteenBit);
        std::memset(engine->Sink().m_rawBlock, 0x33, engine->BlockBytes());
        ASSERT_TRUE(Capture(std::vector<uint8_t>(engine->BlockBytes(), c.silence)));
        ASSERT_EQ(engine->TransferBlock(), S_OK32);
        EXPECT_TRUE(All(engine->Sink().m_rawBlock, engine->BlockBytes(), c.silence));
        Reset();
    }
}

// A lost staging ring restarts the streams instead of moving a block: both
// rings are restored and silenced, the offsets realign on the capture cursor,
// and the next wake reads the block that held the cursor at the restart.
TEST_F(BlockTransfer, LostStagingRingRestartsTheStreamsFromSilence) {
    StartAt(0);
    const std::vector<uint8_t> first = Pattern(4096, 1);
    ASSERT_TRUE(Capture(first));
    ASSERT_EQ(engine->TransferBlock(), S_OK32);

    // Capture runs on into the third block (cursor 10096).
    const std::vector<uint8_t> more = Pattern(6000, 50);
    ASSERT_TRUE(Capture(more));
    staging()->MarkLost();
    sound->calls.clear();
    ASSERT_EQ(engine->TransferBlock(), S_OK32);

    EXPECT_TRUE(RawBlockHolds(first));  // no block moved on this wake
    EXPECT_EQ(sound->IndexOf("ring1.Lock"), -1);
    EXPECT_GE(sound->IndexOf("out2.Restore"), 0);
    EXPECT_EQ(sound->IndexOf("out1.Restore"), -1);  // the monitor was not lost
    EXPECT_FALSE(staging()->lost());
    EXPECT_EQ(engine->CaptureReadOffset(), 8192u);
    EXPECT_EQ(engine->OutputWriteOffset(), 16384u);
    EXPECT_EQ(monitor()->playCursor(), 16384u);
    EXPECT_EQ(staging()->playCursor(), 16384u);
    EXPECT_TRUE(All(monitor()->bytes().data(), 32768, 0x80));
    EXPECT_TRUE(All(staging()->bytes().data(), 32768, 0x80));
    EXPECT_TRUE(monitor()->playing());
    EXPECT_FALSE(staging()->playing());
    const std::vector<uint8_t> heard = monitor()->PlayOut(8192);
    EXPECT_TRUE(All(heard.data(), heard.size(), 0x80));  // the monitor restarts from silence

    // The block that held the cursor at the restart comes next.
    ASSERT_TRUE(Capture(Pattern(12288 - 10096, 90)));
    ASSERT_EQ(engine->TransferBlock(), S_OK32);
    uint8_t* region = nullptr;
    uint32_t length = 0;
    ASSERT_EQ(ring()->Lock(8192, 4096, region, length), S_OK32);
    EXPECT_EQ(std::memcmp(engine->Sink().m_rawBlock, region, 4096), 0);
    // It holds the tail of `more` (from byte 8192 - 4096) and the new bytes.
    EXPECT_EQ(std::memcmp(engine->Sink().m_rawBlock, more.data() + 4096, 1904), 0);
    ring()->Unlock(region, 0);
    EXPECT_TRUE(RingHolds(monitor(), 16384, std::vector<uint8_t>(region, region + 4096)));
}

// The server going away between the status query and the capture count (the
// capture side answers first): the lost output is restored, not a failure.
TEST_F(BlockTransfer, CaptureFailureWithTheOutputLostMeanwhileRestarts) {
    StartAt(0);
    ASSERT_TRUE(Capture(Pattern(4096, 1)));
    sound->FailNext("ring1.GetCapturedBytes", E_FAIL32, QStringLiteral("server gone"));
    bool lostOnce = false;
    sound->onCall = [&](const std::string& call) {
        if (call == "ring1.GetCapturedBytes" && !lostOnce) staging()->MarkLost(), lostOnce = true;
    };
    EXPECT_EQ(engine->TransferBlock(), S_OK32);
    sound->onCall = nullptr;
    EXPECT_EQ(engine->Counters().restarts, 1u);
    EXPECT_FALSE(staging()->lost());
}

TEST_F(BlockTransfer, FailedRestartEndsTheTransferWithItsCodeAndText) {
    StartAt(0);
    ASSERT_TRUE(Capture(Pattern(4096, 1)));
    staging()->MarkLost();
    staging()->restoreAnswers = {static_cast<HRESULT32>(0x88780078u)};
    EXPECT_EQ(engine->TransferBlock(), static_cast<HRESULT32>(0x88780078u));
    EXPECT_TRUE(engine->ErrorText().contains("could not be restored"));
}

// Any failure during the transfer moves nothing: the scope's block, both
// output rings and both offsets stay as they were, and no region stays
// locked. The transfer answers the failing call's code (E_FAIL for blocks of
// different length) and a text.
TEST_F(BlockTransfer, FailedTransferMovesNothing) {
    const HRESULT32 kCode = static_cast<HRESULT32>(0x88780064u);
    struct Case {
        const char* failing;  // nullptr: the capture lock comes back short
        HRESULT32 code;
        const char* text;
    } cases[] = {
        {nullptr, E_FAIL32, "The captured block (100 bytes) and the output block (4096 bytes) differ"},
        {"out1.GetStatus", kCode, "status refused"},
        {"out2.GetStatus", kCode, "status refused"},
        {"ring1.GetCapturedBytes", kCode, "input gone"},
        {"ring1.Lock", kCode, "lock refused"},
        {"out1.Lock", kCode, "lock refused"},
        {"out2.Lock", kCode, "lock refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing ? c.failing : "short lock");
        StartAt(0);
        std::memset(engine->Sink().m_rawBlock, 0x80, 22048);
        ASSERT_TRUE(Capture(Pattern(4096, 7)));
        if (c.failing)
            sound->FailNext(c.failing, c.code, c.text);
        else
            ring()->ShortenNextLock(100);
        EXPECT_EQ(engine->TransferBlock(), c.code);
        EXPECT_EQ(engine->ErrorText(), c.text);
        EXPECT_EQ(engine->CaptureReadOffset(), 0u);
        EXPECT_EQ(engine->OutputWriteOffset(), 8192u);
        EXPECT_TRUE(All(engine->Sink().m_rawBlock, 22048, 0x80));
        EXPECT_TRUE(All(monitor()->bytes().data(), 32768, 0x80));
        EXPECT_TRUE(All(staging()->bytes().data(), 32768, 0x80));
        EXPECT_EQ(ring()->locksHeld() + monitor()->locksHeld() + staging()->locksHeld(), 0);
        // Nothing was lost: the next attempt moves the same block.
        ASSERT_EQ(engine->TransferBlock(), S_OK32);
        EXPECT_TRUE(RawBlockHolds(Pattern(4096, 7)));
        Reset();
    }
}

TEST_F(BlockTransfer, TransfersGoOnWhileTheMonitorIsSilenced) {
    StartAt(0);
    engine->StopMonitor();  // Sound On/Off
    ASSERT_FALSE(monitor()->playing());
    for (int i = 0; i < 3; ++i) {
        const std::vector<uint8_t> block = Pattern(4096, static_cast<uint8_t>(40 + i));
        ASSERT_TRUE(Capture(block));
        ASSERT_EQ(engine->TransferBlock(), S_OK32);
        EXPECT_TRUE(RawBlockHolds(block));
        EXPECT_TRUE(RingHolds(monitor(), 8192 + 4096 * i, block));
    }
    const std::vector<uint8_t> heard = monitor()->PlayOut(4096);
    EXPECT_TRUE(All(heard.data(), heard.size(), 0x80));
}

TEST_F(BlockTransfer, TheSinkTakesABlockAtItsStart) {
    const std::vector<uint8_t> block = Pattern(5512, 3);
    EXPECT_EQ(engine->Sink().Take(block.data(), 5512), 5512u);
    EXPECT_TRUE(RawBlockHolds(block));
    EXPECT_TRUE(All(engine->Sink().m_rawBlock + 5512, 22048 - 5512, 0x80));
}

TEST_F(BlockTransfer, TransferBeforeTheStreamsExistIsRefused) {
    Select(0, 0, 0);
    ASSERT_EQ(engine->InitSoundDevices(), S_OK32);
    ASSERT_EQ(ApplySelected(), S_OK32);
    const size_t before = sound->calls.size();
    EXPECT_EQ(engine->TransferBlock(), E_FAIL32);
    EXPECT_FALSE(engine->ErrorText().isEmpty());
    EXPECT_EQ(sound->calls.size(), before);
}

namespace {
// Keeps a copy of every block it is shown, with the format it came in.
class RecordingObserver : public BlockObserver {
public:
    std::vector<std::vector<uint8_t>> blocks;
    std::vector<PcmFormat> formats;
    void OnBlock(const uint8_t* data, uint32_t bytes, const PcmFormat& format) override {
        blocks.emplace_back(data, data + bytes);
        formats.push_back(format);
    }
};
}  // namespace

// Observers see every block moved, in order and in the engine's format;
// one removed sees no more, one added twice sees each block once.
TEST_F(BlockTransfer, ObserversSeeEveryBlockInOrder) {
    RecordingObserver a, b;
    engine->AddBlockObserver(&a);
    engine->AddBlockObserver(&a);
    engine->AddBlockObserver(&b);
    StartAt(0, 2, 1, 1);  // 44100 Hz 16-bit stereo: 22048-byte blocks
    std::vector<std::vector<uint8_t>> captured;
    for (int i = 0; i < 4; ++i) {
        captured.push_back(Pattern(22048, static_cast<uint8_t>(i * 29 + 5)));
        ASSERT_TRUE(Capture(captured.back()));
        ASSERT_EQ(engine->TransferBlock(), S_OK32);
        if (i == 1) engine->RemoveBlockObserver(&b);
    }
    EXPECT_EQ(a.blocks, captured);
    EXPECT_EQ(b.blocks, std::vector<std::vector<uint8_t>>(captured.begin(), captured.begin() + 2));
    for (const PcmFormat& f : a.formats) EXPECT_EQ(f, PcmFormat::Make(44100, 2, 16));
    engine->RemoveBlockObserver(&a);
}
