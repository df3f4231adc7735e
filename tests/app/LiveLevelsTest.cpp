// The analyzer's live levels and loudness, fed block by block as the engine
// moves them, and the loudness object of its --measure file.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <numbers>

#include "analyzer/AnalyzerExport.h"
#include "analyzer/AnalyzerModel.h"
#include "support/AllocCounter.h"
#include "support/SynthSignals.h"

namespace {

constexpr double kRate = 44100;

void Feed(AnalyzerModel& m, const synth::Fn& f, uint64_t& first, double seconds, int channels = 2) {
    const uint64_t end = first + uint64_t(seconds * kRate);
    const PcmFormat format = PcmFormat::Make(uint32_t(kRate), channels, 16);
    for (; first < end; first += 2205) {
        const auto block = synth::Pcm(f, first, 2205, channels, 16);
        m.OnBlock(block.data(), uint32_t(block.size()), format);
    }
}

}  // namespace

TEST(LiveLevels, LoudnessAndPeaksOfTheStreamGoIntoTheMeasurements) {
    AnalyzerModel m;
    const double a = std::pow(10.0, -23.0 / 20);
    uint64_t first = 0;
    // Stereo 1 kHz at -23 dBFS.
    Feed(m, [&](int, uint64_t i) { return synth::Sine(a, 1000, kRate, i); }, first, 10.0);
    EXPECT_NEAR(m.Levels().Loudness().Integrated(), -23.0, 0.1);
    EXPECT_NEAR(m.Levels().Loudness().Momentary(), -23.0, 0.1);
    EXPECT_NEAR(frequency::AmplitudeDb(m.Levels().Meter(1).SamplePeak()), -23.0, 0.01);
    EXPECT_FALSE(m.Levels().Meter(0).Clipped());

    // The meters allocate nothing per block.
    const PcmFormat format = PcmFormat::Make(uint32_t(kRate), 2, 16);
    const auto block = synth::Pcm([&](int, uint64_t i) { return synth::Sine(a, 1000, kRate, i); }, first, 2205, 2, 16);
    alloccount::Begin();
    m.OnBlock(block.data(), uint32_t(block.size()), format);
    const int64_t allocations = alloccount::End();
    if (alloccount::Counting()) {
        EXPECT_EQ(allocations, 0);
    }
    first += 2205;

    // The true peak of a quarter of the rate at 45 degrees on the left (a
    // fresh stream: the jump from the tone would overshoot).
    AnalyzerModel m2;
    uint64_t start = 0;
    const double q = 0.5;
    Feed(m2, [&](int c, uint64_t i) {
        return c ? synth::Sine(a, 1000, kRate, i) : q * std::sin(std::numbers::pi / 2 * double(i) + std::numbers::pi / 4);
    }, start, 1.0);
    const QJsonObject json = QJsonDocument::fromJson(MeasurementsJson(m2)).object();
    const QJsonObject loud = json.value(QStringLiteral("loudness")).toObject();
    EXPECT_NEAR(loud["true_peak_dbtp"].toDouble(), 20 * std::log10(q), 0.2);
    const QJsonArray channels = loud["channels"].toArray();
    ASSERT_EQ(channels.size(), 2);
    EXPECT_NEAR(channels[0].toObject()["sample_peak_dbfs"].toDouble(), 20 * std::log10(q) - 3.01, 0.01);
    EXPECT_NEAR(channels[1].toObject()["true_peak_dbtp"].toDouble(), -23.0, 0.05);
    EXPECT_TRUE(loud["integrated_lufs"].isDouble());
    EXPECT_TRUE(json.value(QStringLiteral("left")).isObject());

    // A new stream (mono) starts the meters over.
    uint64_t fresh = 0;
    Feed(m, [](int, uint64_t i) { return synth::Sine(0.1, 500, kRate, i); }, fresh, 5.0, 1);
    EXPECT_EQ(m.Levels().Channels(), 1);
    EXPECT_NEAR(frequency::AmplitudeDb(m.Levels().Meter(0).SamplePeak()), -20.0, 0.01);
}
