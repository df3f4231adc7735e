// The analyzer in a measuring format: a 24-bit stream keeps its resolution
// down to the distortion figures.
#include <cmath>
#include <cstring>
#include <random>
#include <gtest/gtest.h>

#include "analyzer/AnalyzerModel.h"
#include "MeasuringSpectrum.h"
#include "audio/SampleFormat.h"

// A -1 dBFS sine in 24 bits with TPDF dither (two uniform LSB-wide values
// summed, then rounded) at 48000 Hz: the dither's noise, 2^-24 RMS over the
// whole band, is -145.3 dBFS from 20 Hz to 20 kHz, so THD+N against the
// sine's -4.0 dBFS RMS is -141.3 dB. The analyzer reads it within 1 dB with
// a 65536-point rectangular transform and the tone on a bin (996.83 Hz, 1361
// cycles per transform): no window leakage, so nothing but the dither is
// left beside the tone. A stream cut to 16 bits reads some 48 dB worse.
TEST(MeasuringAnalyzer, TwentyFourBitDitheredSineReadsItsDitherLimit) {
    constexpr int kSize = 65536;
    constexpr double kRate = 48000;
    const double hz = 1361 * kRate / kSize;
    const double amplitude = std::pow(10.0, -1.0 / 20);
    std::mt19937_64 rng(23);
    std::uniform_real_distribution<double> uniform(-0.5, 0.5);
    struct Case {
        SampleType sample;
        double wantDb, withinDb;
    };
    for (const Case& c : {Case{SampleType::S24, -141.3, 1.0}, Case{SampleType::S16, -93.1, 1.0}}) {
        SCOPED_TRACE(SampleName(c.sample).toStdString());
        const double lsb = c.sample == SampleType::S24 ? 8388608.0 : 32768.0;
        AnalyzerModel model;
        SetMeasuringSpectrum(model, kSize);
        const PcmFormat format = PcmFormat::Make(48000, 1, c.sample);
        const size_t blockFrames = 6000;  // an eighth of a second, as the engine's blocks
        std::vector<double> values(blockFrames);
        std::vector<uint8_t> block(blockFrames * size_t(SampleBytes(c.sample)));
        uint64_t n = 0;
        for (int b = 0; b < 8 * 4; ++b) {  // 4 s
            for (size_t i = 0; i < blockFrames; ++i, ++n) {
                const double x = amplitude * std::sin(2 * M_PI * hz * double(n) / kRate) * lsb;
                values[i] = std::round(x + uniform(rng) + uniform(rng)) / lsb;
            }
            ConvertFromDouble(values.data(), blockFrames, c.sample, block.data());
            model.OnBlock(block.data(), uint32_t(block.size()), format);
        }
        EXPECT_EQ(model.Rate(), 48000);
        ASSERT_GE(model.Analyzer(0).Count(), 4);
        const frequency::DistortionFigures d = model.Distortion(0);
        ASSERT_TRUE(d.thdnDb.has_value());
        EXPECT_NEAR(*d.thdnDb, c.wantDb, c.withinDb);
        ASSERT_TRUE(d.fundamental.has_value());
        EXPECT_NEAR(d.fundamental->frequencyHz, hz, 0.1);
    }
}
