// The WAV-file layer allocates nothing per block: neither the clock's work
// (capture from the converted file, monitor playout into the output file)
// nor the block transfer on the UI thread.
//
// With a hand-driven clock the clock's work runs on the test's thread, so all
// of it is counted.
#include <QTemporaryDir>
#include <atomic>
#include <gtest/gtest.h>

#include "audio/Engine.h"
#include "audio/WavSound.h"
#include "SoundFiles.h"

#include "support/AllocCounter.h"

TEST(WavSoundAllocations, NoneWhileBlocksFlowIntoTheFile) {
    if (!alloccount::Counting()) GTEST_SKIP() << "allocations are not counted under a sanitizer";
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("in.wav"));
    ASSERT_TRUE(sndtest::WriteWav(in, 48000, 2, SF_FORMAT_FLOAT, sndtest::Sine(440, 0.5, 48000, 1.3, 2)));
    WavSound::Tuning tuning;
    tuning.ownClock = false;
    tuning.commitOutputOnRelease = false;
    auto sound = std::make_shared<WavSound>(in, dir.filePath(QStringLiteral("out.wav")), nullptr, tuning);
    std::shared_ptr<DuplexEngine> engine = std::make_shared<DuplexEngine>(sound);
    ASSERT_TRUE(engine->NotifyEvent().Create());
    const PcmFormat selection = PcmFormat::FromSelection(2, 1, 1);
    ASSERT_EQ(engine->InitSoundDevices(), S_OK32);
    ASSERT_EQ(engine->ApplySoundFormat(selection), S_OK32);
    ASSERT_EQ(engine->CreateOutputBuffers(), S_OK32);
    ASSERT_EQ(engine->StartStreams(), S_OK32);

    int64_t nowUs = 0;
    int transfers = 0, failures = 0;
    auto run = [&](int ms) {
        for (int t = 0; t < ms; t += 5) {
            nowUs += 5000;
            sound->Tick(nowUs);
            if (engine->NotifyEvent().Take()) {
                failures += engine->TransferBlock() < 0;
                ++transfers;
            }
        }
    };
    run(500);  // the playout has started playing blocks into the file
    alloccount::Begin();
    run(3000);  // past the end of the file: the input loops
    EXPECT_EQ(alloccount::End(), 0);
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(transfers, 28);  // 3.5 s of 22048-byte blocks at 176400 bytes a second
    EXPECT_GT(sound->PlayedBytes(), 3u * 176400);
    engine->ReleaseSoundDevices();
}
