// The signal generator on a real sound server (the private one of
// scripts/test): the engine's output carries the generator instead of the
// monitor of the input, testsink.monitor records it, and the tone arrives
// at the frequency and level asked, bit for bit through the null sink, with
// no gap; once the generator has stopped, the monitor of the input resumes.
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include "LiveSupport.h"
#include "app/GeneratorScript.h"
#include "audio/Engine.h"
#include "live/OpenEngine.h"
#include "audio/PulseSound.h"

namespace {

TEST(LiveGenerator, ToneReachesTheSinkAsAskedAndTheMonitorResumesAfterIt) {
    if (!qEnvironmentVariableIsSet("PULSE_SERVER"))
        GTEST_SKIP() << "PULSE_SERVER is not set: run the live tests through scripts/test";
    auto engine = std::make_shared<DuplexEngine>(std::make_shared<PulseSound>());
    ASSERT_TRUE(engine->NotifyEvent().Create());

    // The input: a 300 Hz tone, which must not be heard while the generator plays.
    QTemporaryDir dir;
    QProcess recorder, feeder;
    ASSERT_TRUE(live::StartRecording(recorder, dir.filePath("played.raw")));
    ASSERT_TRUE(live::StartFeed(feeder, dir.filePath("feed.raw"), live::StereoSine(300, 300, 8000, 12)));

    GeneratorOutput generator;
    gen::Settings settings;
    settings.kind = gen::Kind::Sine;
    settings.frequency = 997;
    settings.levelDb = -20;
    settings.channels = gen::Channels::Inverted;
    ASSERT_EQ(generator.Configure(settings, PcmFormat::Make(44100, 2, 16)), QString());
    engine->SetOutputSource(&generator);

    const PcmFormat selection = PcmFormat::FromSelection(2, 1, 1);
    ASSERT_NO_FATAL_FAILURE(OpenEngine(*engine, selection));
    generator.Generator().Start();
    ASSERT_EQ(engine->StartStreams(), S_OK32) << engine->ErrorText().toStdString();
    QElapsedTimer clock;
    clock.start();
    bool stopped = false;
    while (clock.elapsed() < 6000) {
        if (!stopped && clock.elapsed() > 4000) {
            generator.Generator().Stop();
            stopped = true;
        }
        if (!engine->NotifyEvent().Wait(1000)) continue;
        ASSERT_EQ(engine->TransferBlock(), S_OK32) << engine->ErrorText().toStdString();
    }
    EXPECT_FALSE(generator.Generator().Active());
    EXPECT_EQ(engine->Counters().blocksLost, 0u);
    engine->ReleaseSoundDevices();
    engine->SetOutputSource(nullptr);
    QThread::msleep(300);
    live::Stop(recorder);
    live::Stop(feeder);

    const QByteArray played = live::ReadAll(dir.filePath("played.raw"));
    const int frames = played.size() / 4;
    const auto* pcm = reinterpret_cast<const uint8_t*>(played.constData());
    const std::vector<double> left = live::Channel(pcm, frames, 0, 2, 16);
    const std::vector<double> right = live::Channel(pcm, frames, 1, 2, 16);
    size_t onset = 0;
    while (onset < left.size() && left[onset] == 0) ++onset;
    ASSERT_LT(onset + 4 * 44100, left.size()) << "the tone did not arrive";
    // Three seconds of the tone, from 0.2 s in.
    const size_t from = onset + 8820, to = from + 3 * 44100;
    double sum = 0;
    size_t zeros = 0, run = 0;
    for (size_t i = from; i < to; ++i) {
        sum += left[i] * left[i];
        EXPECT_NEAR(right[i], -left[i], 1.0) << i;
        run = left[i] == 0 ? run + 1 : 0;
        zeros = std::max(zeros, run);
    }
    EXPECT_LE(zeros, 1u) << "a gap in the tone";
    const double level = 20 * std::log10(std::sqrt(sum / double(to - from)) / 32767 * std::sqrt(2.0));
    EXPECT_NEAR(level, -20, 0.01);
    // The frequency from the rising zero crossings, interpolated.
    std::vector<double> at;
    for (size_t i = from; i + 1 < to; ++i)
        if (left[i] <= 0 && left[i + 1] > 0) at.push_back(double(i) + left[i] / (left[i] - left[i + 1]));
    ASSERT_GT(at.size(), 100u);
    const double hz = double(at.size() - 1) / ((at.back() - at.front()) / 44100);
    EXPECT_NEAR(hz, 997, 0.01);
    // After the stop: the monitor of the input again (300 Hz, both sides alike).
    const size_t after = onset + size_t(4.8 * 44100), end = std::min(after + 22050, left.size());
    ASSERT_LT(after + 4410, end);
    const double crossings = live::RisingCrossings(left, 1000, after, end).size();
    EXPECT_NEAR(crossings, 300.0 * double(end - after) / 44100, 3);
    EXPECT_NEAR(live::Peak(left, after, end), 8000, 400);
}

}  // namespace
