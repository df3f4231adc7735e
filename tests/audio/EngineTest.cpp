// Opening, format geometry, ring creation, stream start, restore and release
// of the duplex engine, on the virtual sound layer.
#include "EngineFixture.h"

namespace {

// Each row pairs a Set Format selection with the geometry the engine must derive from it. The rows
// follow one rule: a block is an eighth of a second's bytes, rounded down to whole frames, and
// never under 4096. For 44100 Hz mono 16-bit, avgBytesPerSec is 88200, an eighth is 11025, and
// two-byte frames make that 11024. The capture ring is 16 blocks and the output ring 8.
struct FormatCase {
    // Indices as passed to Select: rateIndex 0, 1 and 2 give 11025, 22050 and 44100 Hz, and the
    // two flags turn on stereo and 16-bit samples.
    int rateIndex, stereo, sixteenBit;
    // Expected PcmFormat fields: blockAlign is channels times bits over 8, and avgBytesPerSec is
    // rate times blockAlign.
    uint32_t rate, bits, channels, blockAlign, avgBytesPerSec;
    // frames is block divided by blockAlign, so a block never splits a frame.
    uint32_t block, frames, captureRing, outputRing;
};

// rate, bits, channels -> block and ring sizes.
const FormatCase kFormats[] = {
    {0, 0, 0, 11025, 8, 1, 1, 11025, 4096, 4096, 65536, 32768},
    {1, 0, 0, 22050, 8, 1, 1, 22050, 4096, 4096, 65536, 32768},
    {2, 0, 0, 44100, 8, 1, 1, 44100, 5512, 5512, 88192, 44096},
    {0, 1, 0, 11025, 8, 2, 2, 22050, 4096, 2048, 65536, 32768},
    {1, 1, 0, 22050, 8, 2, 2, 44100, 5512, 2756, 88192, 44096},
    {2, 1, 0, 44100, 8, 2, 2, 88200, 11024, 5512, 176384, 88192},
    {0, 0, 1, 11025, 16, 1, 2, 22050, 4096, 2048, 65536, 32768},
    {1, 0, 1, 22050, 16, 1, 2, 44100, 5512, 2756, 88192, 44096},
    {2, 0, 1, 44100, 16, 1, 2, 88200, 11024, 5512, 176384, 88192},
    {0, 1, 1, 11025, 16, 2, 4, 44100, 5512, 1378, 88192, 44096},
    {1, 1, 1, 22050, 16, 2, 4, 88200, 11024, 2756, 176384, 88192},
    {2, 1, 1, 44100, 16, 2, 4, 176400, 22048, 5512, 352768, 176384},
};

}  // namespace

// Each row arms a fresh engine, checks its geometry, then resets the fixture before the next row.
TEST_F(EngineFixture, EveryFormatGetsItsBlockAndRingSizes) {
    for (const FormatCase& c : kFormats) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz " << c.bits << " bits " << c.channels
                                        << " channels");
        Arm(c.rateIndex, c.stereo, c.sixteenBit);
        ASSERT_NE(ring(), nullptr);
        const PcmFormat& f = ring()->format();
        EXPECT_EQ(f.rate, c.rate);
        EXPECT_EQ(f.bits, c.bits);
        EXPECT_EQ(f.channels, c.channels);
        EXPECT_EQ(f.blockAlign, c.blockAlign);
        EXPECT_EQ(f.avgBytesPerSec, c.avgBytesPerSec);
        EXPECT_EQ(engine->BlockBytes(), c.block);
        // The block must hold a whole number of frames, with no part frame at its end.
        EXPECT_EQ(engine->BlockBytes() / f.blockAlign, c.frames);
        EXPECT_EQ(engine->CaptureBufferBytes(), c.captureRing);
        EXPECT_EQ(engine->OutputBufferBytes(), c.outputRing);
        // The size the engine reports and the size of the ring the layer actually made must agree.
        EXPECT_EQ(ring()->size(), c.captureRing);
        ASSERT_NE(monitor(), nullptr);
        ASSERT_NE(staging(), nullptr);
        EXPECT_EQ(monitor()->bytes().size(), c.outputRing);
        EXPECT_EQ(staging()->bytes().size(), c.outputRing);
        // The output rings take the capture ring's format.
        EXPECT_EQ(monitor()->format(), f);
        EXPECT_EQ(staging()->format(), f);
        // Reset releases the devices and swaps in a new virtual layer, so the next row's objects
        // are named ring1 and out1 again.
        Reset();
    }
}

TEST_F(EngineFixture, NotificationsSitAtTheLastByteOfEveryBlockAndShareTheEvent) {
    // At 11025 Hz mono 8-bit, 16 blocks of 4096 bytes fill the 65536-byte capture ring, so there
    // is one position per block.
    Arm();  // 4096-byte blocks
    ASSERT_EQ(ring()->positions().size(), 16u);
    for (int k = 0; k < 16; ++k) {
        // Block k ends at (k + 1) * 4096 - 1: 4095 for the first block and 65535 for the
        // sixteenth.
        EXPECT_EQ(engine->NotifyPositions()[k].offset, (k + 1) * 4096u - 1) << k;
        EXPECT_EQ(ring()->positions()[k].offset, (k + 1) * 4096u - 1) << k;
        EXPECT_EQ(ring()->positions()[k].event, &engine->NotifyEvent()) << k;
    }
    EXPECT_EQ(engine->NotifyPositions()[15].offset, 65535u);

    // Only the capture ring is started here, without StartStreams, so the feeds below wake nothing
    // but the notification event.
    ring()->PlaceCursor(0);
    ASSERT_EQ(ring()->Start(), S_OK32);
    EXPECT_FALSE(FeedBytes(4095, 0x80));  // block not complete yet
    EXPECT_TRUE(FeedBytes(1, 0x80));      // its last byte: one wake
    // Three block ends passed before the wake: still one wake.
    EXPECT_TRUE(FeedBytes(3 * 4096, 0x80));
    EXPECT_FALSE(engine->NotifyEvent().Take());
}

// The read offset is the cursor rounded down to a 4096-byte block. The write offset is that value
// modulo the 32768-byte output ring, plus two blocks. Cursor 55000 gives read 53248, and 53248 mod
// 32768 = 20480, plus 8192 gives 28672. Cursor 61440 gives 28672 + 8192 = 36864, which wraps to
// 4096.
TEST_F(EngineFixture, StartingAlignsTheReadOffsetAndWritesTwoBlocksOn) {
    struct Case {
        uint32_t cursor, read, write;
    } cases[] = {{0, 0, 8192}, {55000, 53248, 28672}, {4095, 0, 8192}, {61440, 61440, 4096}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cursor);
        StartAt(c.cursor);
        EXPECT_EQ(engine->CaptureReadOffset(), c.read);
        EXPECT_EQ(engine->OutputWriteOffset(), c.write);
        // Both output rings get their play cursor moved to the write offset, the staging ring as
        // well, even though it never plays.
        EXPECT_EQ(monitor()->playCursor(), c.write);
        EXPECT_EQ(staging()->playCursor(), c.write);
        EXPECT_TRUE(ring()->started());
        EXPECT_TRUE(monitor()->playing());
        EXPECT_FALSE(staging()->playing());  // never played
        Reset();
    }
}

TEST_F(EngineFixture, StartingCallsTheLayerInItsOrder) {
    Arm();
    // Opening and ring creation leave calls in the log, so it is cleared to compare only what
    // StartStreams does.
    sound->calls.clear();
    ASSERT_EQ(engine->StartStreams(), S_OK32);
    // Status checks come before anything starts, then the capture cursor is read and capture
    // starts. Both play cursors are placed two blocks on, then each whole 32768-byte output ring
    // is locked, filled and unlocked. Only out1 is played.
    const std::vector<std::string> expected = {
        "out1.GetStatus",  "out2.GetStatus",  "ring1.GetCapturedBytes", "ring1.GetCurrentPosition",
        "ring1.Start",     "out1.SetCurrentPosition 8192", "out2.SetCurrentPosition 8192",
        "out1.GetFormat",  "out2.GetFormat",  "out1.Lock 0 32768",
        "out2.Lock 0 32768", "out1.Unlock 32768", "out2.Unlock 32768",
        "out1.Play"};
    EXPECT_EQ(sound->calls, expected);
}

// Silence is the midpoint 0x80 for unsigned 8-bit samples and zero for signed 16-bit samples.
TEST_F(EngineFixture, StartingSilencesBothOutputRings) {
    struct Case {
        int sixteenBit;
        uint8_t silence;
    } cases[] = {{0, 0x80}, {1, 0x00}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sixteenBit);
        Arm(0, 0, c.sixteenBit);
        // Fresh rings hold a pattern that is silence in neither width.
        ASSERT_FALSE(All(monitor()->bytes().data(), engine->OutputBufferBytes(), c.silence));
        ASSERT_EQ(engine->StartStreams(), S_OK32);
        EXPECT_TRUE(All(monitor()->bytes().data(), engine->OutputBufferBytes(), c.silence));
        EXPECT_TRUE(All(staging()->bytes().data(), engine->OutputBufferBytes(), c.silence));
        // What the monitor plays before the first block is silence too.
        const std::vector<uint8_t> played = monitor()->PlayOut(engine->OutputBufferBytes() + 100);
        EXPECT_TRUE(All(played.data(), played.size(), c.silence));
        // Every Lock made while filling must be matched by an Unlock.
        EXPECT_EQ(monitor()->locksHeld(), 0);
        EXPECT_EQ(staging()->locksHeld(), 0);
        Reset();
    }
}

TEST_F(EngineFixture, ApplyingTwiceReleasesTheFirstRingBeforeMakingTheSecond) {
    Select(0, 0, 0);
    ASSERT_EQ(engine->InitSoundDevices(), S_OK32);
    ASSERT_EQ(ApplySelected(), S_OK32);
    // Selection 2, 1, 1 is 44100 Hz stereo 16-bit: a 352768-byte capture ring and 22048-byte
    // blocks, as the last row of kFormats gives.
    Select(2, 1, 1);
    ASSERT_EQ(ApplySelected(), S_OK32);

    const int release1 = sound->IndexOf("ring1.Release");
    const int create2 = sound->IndexOf("capture.CreateCaptureBuffer 352768 44100/16/2 -> ring2");
    ASSERT_GE(release1, 0);
    ASSERT_GE(create2, 0);
    // The first capture ring must be gone before the second one is created.
    EXPECT_LT(release1, create2);
    // The device format was set before each ring, to the same format.
    EXPECT_LT(sound->IndexOf("playback.SetFormat 44100/16/2"), release1);
    EXPECT_EQ(ring()->name(), "ring2");
    EXPECT_EQ(engine->BlockBytes(), 22048u);

    // Output rings made after a second apply take the new ring's format.
    ASSERT_EQ(engine->CreateOutputBuffers(), S_OK32);
    EXPECT_EQ(monitor()->format(), ring()->format());
}

TEST_F(EngineFixture, RejectedDeviceFormatKeepsTheRingAndGeometry) {
    Select(0, 0, 0);
    ASSERT_EQ(engine->InitSoundDevices(), S_OK32);
    ASSERT_EQ(ApplySelected(), S_OK32);
    // Only the next playback.SetFormat call fails, so the refusal happens before any ring is
    // released.
    sound->FailNext("playback.SetFormat", E_FAIL32, "device refuses 44100");
    Select(2, 1, 1);
    EXPECT_EQ(ApplySelected(), E_FAIL32);
    EXPECT_EQ(engine->ErrorText(), "device refuses 44100");
    EXPECT_EQ(engine->BlockBytes(), 4096u);
    EXPECT_EQ(engine->CaptureBufferBytes(), 65536u);
    ASSERT_NE(ring(), nullptr);
    EXPECT_EQ(ring()->format().rate, 11025u);
    // ring1 has no Release call, so the old ring stays in use.
    EXPECT_EQ(sound->Count("ring1.Release"), 0);
}

TEST_F(EngineFixture, RingThatCannotBeMadeLeavesThePreviousFormatInForce) {
    Select(0, 0, 0);
    ASSERT_EQ(engine->InitSoundDevices(), S_OK32);
    ASSERT_EQ(ApplySelected(), S_OK32);
    // The failure comes at creation, after the old ring is released in the order shown by the
    // apply-twice test.
    sound->FailNext("capture.CreateCaptureBuffer", E_FAIL32, "input refuses the format");
    Select(2, 1, 1);
    EXPECT_EQ(ApplySelected(), E_FAIL32);
    EXPECT_EQ(engine->ErrorText(), "input refuses the format");
    // Same geometry and a ring in the previous format again.
    EXPECT_EQ(engine->BlockBytes(), 4096u);
    EXPECT_EQ(engine->CaptureBufferBytes(), 65536u);
    EXPECT_EQ(engine->OutputBufferBytes(), 32768u);
    ASSERT_NE(ring(), nullptr);
    EXPECT_EQ(ring()->format(), PcmFormat::Make(11025, 1, 8));
    EXPECT_EQ(ring()->size(), 65536u);
    // And the engine goes on from there.
    ASSERT_EQ(engine->CreateOutputBuffers(), S_OK32);
    EXPECT_EQ(engine->StartStreams(), S_OK32);
}

TEST_F(EngineFixture, FirstFormatThatCannotBeAppliedLeavesNothingToStart) {
    Select(0, 0, 0);
    ASSERT_EQ(engine->InitSoundDevices(), S_OK32);
    sound->FailNext("capture.CreateCaptureBuffer", E_FAIL32, "input refuses the format");
    EXPECT_EQ(ApplySelected(), E_FAIL32);
    // A block size of 0 marks that no format is in force.
    EXPECT_EQ(engine->BlockBytes(), 0u);
    // The call count is noted so it can be shown that none of the refused operations reaches the
    // layer.
    const size_t before = sound->calls.size();
    // A negative HRESULT32 is a failure, so any error code passes.
    EXPECT_LT(engine->CreateOutputBuffers(), 0);
    EXPECT_EQ(engine->ErrorText(), "No sound format has been applied");
    EXPECT_LT(engine->StartStreams(), 0);
    EXPECT_LT(engine->TransferBlock(), 0);
    EXPECT_EQ(sound->calls.size(), before);  // no layer call on missing objects
}

// A failed open leaves every later operation refused, with a text, and no
// call reaches the layer on an object that does not exist.
TEST_F(EngineFixture, OperationsAfterAFailedOpenAreRefusedWithText) {
    struct Case {
        const char* failing;
        const char* text;
        const char* forbidden;  // calls on this object must not be made afterwards
        // When Initialize fails there is no session to end, so Uninitialize must not be called.
        // The device failures come after a successful Initialize and end it once.
        int uninitializes;      // a layer that never became ready is not ended
    } cases[] = {
        {"layer.Initialize", "Cannot reach the sound server: Connection refused", "playback.", 0},
        {"layer.OpenPlaybackDevice", "No playback device found", "playback.", 1},
        {"layer.OpenCaptureDevice", "No capture device found", "capture.", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing);
        // Reset at the top gives each case a fresh layer on which only the failure under test is
        // armed.
        Reset();
        sound->FailNext(c.failing, E_FAIL32, c.text);
        Select(0, 0, 0);
        EXPECT_EQ(engine->InitSoundDevices(), E_FAIL32);
        EXPECT_EQ(engine->ErrorText(), c.text);

        // The refusal names what went wrong when the devices were opened.
        EXPECT_LT(ApplySelected(), 0);
        // The refusal repeats the text kept from the failed open behind a fixed prefix.
        EXPECT_EQ(engine->ErrorText(), QStringLiteral("The sound devices are not open: ") + c.text);
        EXPECT_LT(engine->CreateOutputBuffers(), 0);
        EXPECT_FALSE(engine->ErrorText().isEmpty());
        EXPECT_LT(engine->StartStreams(), 0);
        EXPECT_FALSE(engine->ErrorText().isEmpty());
        EXPECT_LT(engine->TransferBlock(), 0);
        EXPECT_FALSE(engine->ErrorText().isEmpty());
        // With no devices, restore of a null buffer still answers 1, as it does on a healthy
        // engine.
        EXPECT_EQ(engine->RestoreLostBuffer(nullptr), 1);
        engine->StopMonitor();  // Sound On/Off: nothing to stop; must not crash
        for (const std::string& call : sound->calls)
            EXPECT_NE(call.rfind(c.forbidden, 0), 0u) << call;
        EXPECT_EQ(engine->ReleaseSoundDevices(), S_OK32);
        // Release must leave no layer object alive, whichever step failed.
        EXPECT_EQ(sound->liveObjects(), 0);
        EXPECT_EQ(sound->Count("layer.Uninitialize"), c.uninitializes);
    }
}

// Both output rings and the notifications, or nothing: a half-armed engine
// would start streams that never wake the run loop.
TEST_F(EngineFixture, OutputRingsThatCannotBeMadeLeaveTheStreamsUnstartable) {
    struct Case {
        const char* failing;
        // With after at 1, the first output ring is made and the second fails, so the first must
        // be let go too.
        int after;  // calls of that name that succeed first
    } cases[] = {{"playback.CreateOutputBuffer", 0},
                 {"playback.CreateOutputBuffer", 1},
                 {"ring1.SetNotificationPositions", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.failing << " after " << c.after);
        Select(0, 0, 0);
        ASSERT_EQ(engine->InitSoundDevices(), S_OK32);
        ASSERT_EQ(ApplySelected(), S_OK32);
        sound->FailNext(c.failing, E_FAIL32, "no room for the ring", 1, c.after);
        EXPECT_EQ(engine->CreateOutputBuffers(), E_FAIL32);
        EXPECT_EQ(engine->ErrorText(), "no room for the ring");
        // Neither output ring is left behind, even when the first was made before the failure.
        EXPECT_EQ(monitor(), nullptr);
        EXPECT_EQ(staging(), nullptr);

        // From here on StartStreams, TransferBlock and StopMonitor must be refused, or do nothing,
        // without making any layer call.
        const size_t before = sound->calls.size();
        EXPECT_LT(engine->StartStreams(), 0);
        EXPECT_EQ(engine->ErrorText(), "The sound output buffers have not been created");
        EXPECT_LT(engine->TransferBlock(), 0);
        engine->StopMonitor();  // Sound On/Off
        EXPECT_EQ(sound->calls.size(), before);
        // Reset before the next case, since this one leaves opened devices and a capture ring
        // behind.
        Reset();
    }
}

TEST_F(EngineFixture, OpeningAgainReleasesWhatTheFirstOpeningMade) {
    Arm();
    // The five objects are the two devices, the capture ring and the two output rings.
    EXPECT_EQ(sound->liveObjects(), 5);  // two devices, three rings
    ASSERT_EQ(engine->InitSoundDevices(), S_OK32);
    // A second InitSoundDevices first releases every object, then opens new devices, and clears
    // the geometry to 0.
    EXPECT_EQ(sound->liveObjects(), 2);  // the new devices only
    EXPECT_EQ(engine->BlockBytes(), 0u);
    // The first session is ended before the next Initialize call.
    EXPECT_LT(sound->IndexOf("layer.Uninitialize"), sound->IndexOf("layer.Initialize", 1));
}

TEST_F(EngineFixture, ReleaseLetsGoOfEverythingInOrder) {
    StartAt(0);
    sound->calls.clear();
    EXPECT_EQ(engine->ReleaseSoundDevices(), S_OK32);
    // Rings are released before the devices that made them, and the layer is ended last.
    const std::vector<std::string> expected = {"out1.Release", "out2.Release", "ring1.Release",
                                               "capture.Release", "playback.Release",
                                               "layer.Uninitialize"};
    EXPECT_EQ(sound->calls, expected);
    EXPECT_EQ(sound->liveObjects(), 0);
    EXPECT_FALSE(sound->initialized());
    // A second release on an empty engine succeeds and adds nothing to the log.
    EXPECT_EQ(engine->ReleaseSoundDevices(), S_OK32);  // again: nothing left, no call
    EXPECT_EQ(sound->calls.size(), expected.size());
}

// ---- Restoring a lost output ring -------------------------------------------

TEST_F(EngineFixture, RestoreOfANullOrHealthyBufferAnswersOneWithoutRestoring) {
    StartAt(0);
    EXPECT_EQ(engine->RestoreLostBuffer(nullptr), 1);
    sound->calls.clear();
    EXPECT_EQ(engine->RestoreLostBuffer(monitor()), 1);
    // A buffer that is not lost needs only a GetStatus call, and the answer is 1 rather than
    // S_OK32.
    EXPECT_EQ(sound->calls, std::vector<std::string>{"out1.GetStatus"});
}

TEST_F(EngineFixture, RestoreRetriesBufferLostAnswersWithAPauseAfterEach) {
    StartAt(0);
    monitor()->MarkLost();
    // The queued answers are used one per Restore call. After three lost answers, the fourth
    // Restore in the expected log is the one that succeeds.
    monitor()->restoreAnswers = {DSERR_BUFFERLOST32, DSERR_BUFFERLOST32, DSERR_BUFFERLOST32};
    sound->calls.clear();
    EXPECT_EQ(engine->RestoreLostBuffer(monitor()), S_OK32);
    // Pass 1: lost, pause, lost. Pass 2: lost, pause, restored.
    const std::vector<std::string> expected = {"out1.GetStatus", "out1.Restore", "layer.Sleep 10",
                                               "out1.Restore",   "out1.Restore", "layer.Sleep 10",
                                               "out1.Restore"};
    EXPECT_EQ(sound->calls, expected);
    EXPECT_FALSE(monitor()->lost());
}

TEST_F(EngineFixture, RestoreGivesUpAfterAboutTwoSecondsOfBufferLost) {
    StartAt(0);
    monitor()->MarkLost();
    // The queue is far longer than the retries, so every Restore reports lost until the engine
    // stops trying.
    monitor()->restoreAnswers.assign(100000, DSERR_BUFFERLOST32);
    // Time is read from the virtual layer before and after, so the limit covers the layer's Sleep
    // calls.
    const int64_t start = sound->NowMs();
    EXPECT_EQ(engine->RestoreLostBuffer(monitor()), DSERR_BUFFERLOST32);
    const int64_t spent = sound->NowMs() - start;
    EXPECT_GE(spent, 2000);
    EXPECT_LE(spent, 2100);
    // The error text names the failed restore, then adds a description of the lost-buffer code.
    EXPECT_TRUE(engine->ErrorText().startsWith("The sound output could not be restored: "))
        << engine->ErrorText().toStdString();
    EXPECT_TRUE(engine->ErrorText().contains("The output device is taken"));
}

TEST_F(EngineFixture, RestoreGivesUpAtOnceOnAnyOtherFailure) {
    // kGone is an answer other than buffer lost, so restore must stop at it, whether it comes
    // first or after some lost answers.
    const HRESULT32 kGone = static_cast<HRESULT32>(0x88780078u);
    struct Case {
        std::deque<HRESULT32> answers;
        int restores;
    } cases[] = {{{kGone}, 1}, {{DSERR_BUFFERLOST32, kGone}, 2}, {{DSERR_BUFFERLOST32,
                                                                   DSERR_BUFFERLOST32, kGone}, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.restores);
        StartAt(0);
        monitor()->MarkLost();
        monitor()->restoreAnswers = c.answers;
        sound->calls.clear();
        EXPECT_EQ(engine->RestoreLostBuffer(monitor()), kGone);
        // The count equals the position of kGone in the queue: no Restore is tried after it.
        EXPECT_EQ(sound->Count("out1.Restore"), c.restores);
        EXPECT_EQ(engine->ErrorText(),
                  "The sound output could not be restored: The output device is gone");
        Reset();
    }
}

TEST_F(EngineFixture, StartingWithALostBufferThatStaysLostFails) {
    Arm();
    // Losing only the staging ring is enough, since StartStreams checks both output rings' status
    // before anything else.
    staging()->MarkLost();
    staging()->restoreAnswers.assign(100000, DSERR_BUFFERLOST32);
    EXPECT_EQ(engine->StartStreams(), DSERR_BUFFERLOST32);
    // The status checks come before ring1.Start, so a restore that fails stops the start before
    // capture or playback begins.
    EXPECT_EQ(sound->IndexOf("ring1.Start"), -1);  // stopped before starting anything
    EXPECT_EQ(sound->IndexOf("out1.Play"), -1);
}

