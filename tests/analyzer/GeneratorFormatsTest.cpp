// The generator in the measuring formats, read back as the engine and the
// analyzer read a captured stream: level, THD+N, dither, full scale.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "analyzer/AnalyzerModel.h"
#include "MeasuringSpectrum.h"
#include "audio/SampleFormat.h"
#include "generator/Generator.h"
#include "support/AllocCounter.h"

namespace {

constexpr double kRate = 48000;
constexpr int kSize = 65536;
constexpr size_t kBlockFrames = 6000;  // an eighth of a second, as the engine's blocks at 48000 Hz

struct Format {
    SampleType engine;
    gen::SampleFormat generator;
};
constexpr Format kS16{SampleType::S16, gen::SampleFormat::S16};
constexpr Format kS24{SampleType::S24, gen::SampleFormat::S24};
constexpr Format kS24In32{SampleType::S24In32, gen::SampleFormat::S24In32};
constexpr Format kS32{SampleType::S32, gen::SampleFormat::S32};
constexpr Format kF32{SampleType::F32, gen::SampleFormat::F32};

gen::Settings Sine(double hz, double levelDb, bool dither) {
    gen::Settings s;
    s.kind = gen::Kind::Sine;
    s.frequency = hz;
    s.levelDb = levelDb;
    s.dither = dither;
    return s;
}

double Db(double ratio) { return 20 * std::log10(ratio); }

}  // namespace

// A -1 dBFS sine of 997 Hz (996.83 Hz: on bin 1361 of a 65536-point
// transform at 48000 Hz, as the analyzer's own 24-bit test places it) with
// TPDF dither, written block by block in each format and read back as the
// engine reads a capture: its level within 0.01 dB of the asked one, and
// the analyzer's THD+N (65536-point rectangular transform, 4 averaged) on
// the dither limit of the width: 2^-24 RMS at 24 bits gives -145.3 dBFS
// over 20 Hz - 20 kHz against the sine's -4.0 dBFS RMS, -141.3 dB; 16 bits
// sit 48 dB higher. Float carries no dither and its own rounding only
// (some -160 dB), 32-bit integers their dither 48 dB below 24 bits: both
// far below 24 bits' floor. A phase lost at a block's edge would spread
// far above these floors. No block allocates.
TEST(GeneratorMeasuringFormats, DitheredSineReadsItsLevelAndTheWidthsDitherLimit) {
    const double hz = 1361 * kRate / kSize;
    struct Case {
        Format format;
        double thdnDb, withinDb;  // THD+N wanted: within withinDb of thdnDb, or below it when withinDb is 0
    } cases[] = {
        {kS16, -93.1, 1.0}, {kS24, -141.3, 1.0}, {kS24In32, -141.3, 1.0}, {kS32, -150, 0}, {kF32, -150, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(SampleName(c.format.engine).toStdString());
        gen::Generator g;
        ASSERT_EQ(g.Configure(Sine(hz, -1, true), kRate), "");
        g.Start();
        AnalyzerModel model;
        SetMeasuringSpectrum(model, kSize);
        const PcmFormat format = PcmFormat::Make(uint32_t(kRate), 2, c.format.engine);
        std::vector<uint8_t> block(kBlockFrames * format.blockAlign);
        std::vector<double> values(2 * kBlockFrames);
        double sum = 0;
        size_t counted = 0;
        int64_t allocations = 0;
        for (int b = 0; b < 8 * 4; ++b) {  // 4 s
            {
                alloccount::Window window(allocations);
                g.Write(block.data(), kBlockFrames, 2, c.format.generator);
            }
            ConvertToDouble(block.data(), 2 * kBlockFrames, c.format.engine, values.data());
            if (b >= 8)  // 3 s: 2990 whole cycles and a bit
                for (size_t i = 0; i < kBlockFrames; ++i, ++counted) sum += values[2 * i] * values[2 * i];
            if (b >= 1) model.OnBlock(block.data(), uint32_t(block.size()), format);  // past the start ramp
        }
        if (alloccount::Counting()) EXPECT_EQ(allocations, 0);
        EXPECT_NEAR(Db(std::sqrt(2 * sum / double(counted))), -1, 0.01);
        ASSERT_GE(model.Analyzer(0).Count(), 4);
        const frequency::DistortionFigures d = model.Distortion(0);
        ASSERT_TRUE(d.fundamental.has_value());
        EXPECT_NEAR(d.fundamental->frequencyHz, hz, 0.1);
        EXPECT_NEAR(d.fundamental->Dbfs(), -1, 0.01);
        ASSERT_TRUE(d.thdnDb.has_value());
        if (c.withinDb > 0)
            EXPECT_NEAR(*d.thdnDb, c.thdnDb, c.withinDb);
        else
            EXPECT_LT(*d.thdnDb, c.thdnDb);
    }
}

// Dither is +-1 LSB of the output's own width: silence with dither reads
// codes -1, 0 and +1 only (1/8, 3/4, 1/8), whatever the width; a float
// output takes none and carries the signal as it is.
TEST(GeneratorMeasuringFormats, DitherIsOneLsbOfTheWidthAndNoneForFloat) {
    struct Case {
        Format format;
        double lsb;  // of the engine's reading: full scale 2^(bits - 1)
    } cases[] = {{kS24, std::ldexp(1.0, -23)}, {kS24In32, std::ldexp(1.0, -23)}, {kS32, std::ldexp(1.0, -31)}};
    const size_t frames = 100000;
    for (const Case& c : cases) {
        SCOPED_TRACE(SampleName(c.format.engine).toStdString());
        gen::Settings s;
        s.kind = gen::Kind::Silence;
        s.dither = true;
        gen::Generator g;
        ASSERT_EQ(g.Configure(s, kRate), "");
        g.Start();
        std::vector<uint8_t> bytes(frames * size_t(SampleBytes(c.format.engine)));
        g.Write(bytes.data(), frames, 1, c.format.generator);
        std::vector<double> x(frames);
        ConvertToDouble(bytes.data(), frames, c.format.engine, x.data());
        int count[3] = {};
        for (double v : x) {
            const double code = v / c.lsb;
            ASSERT_EQ(code, std::round(code));
            ASSERT_LE(std::abs(code), 1);
            ++count[int(code) + 1];
        }
        EXPECT_NEAR(count[0] / double(frames), 0.125, 0.005);
        EXPECT_NEAR(count[1] / double(frames), 0.75, 0.005);
        EXPECT_NEAR(count[2] / double(frames), 0.125, 0.005);
    }
    // Float: the same bytes with dither asked or not, each the float of the
    // generator's own sample.
    std::vector<uint8_t> with(4 * 4096), without(4 * 4096);
    gen::Generator a, b, reference;
    for (gen::Generator* g : {&a, &b, &reference}) {
        ASSERT_EQ(g->Configure(Sine(997, -1, g == &a), kRate), "");
        g->Start();
    }
    a.Write(with.data(), 4096, 1, gen::SampleFormat::F32);
    b.Write(without.data(), 4096, 1, gen::SampleFormat::F32);
    EXPECT_EQ(with, without);
    std::vector<double> mono(4096);
    reference.RenderMono(mono.data(), mono.size());
    std::vector<float> read(4096);
    ConvertToFloat(with.data(), read.size(), SampleType::F32, read.data());
    for (size_t i = 0; i < read.size(); ++i) ASSERT_EQ(read[i], float(mono[i])) << i;
}

// Full scale in every width: the highest level a signal allows (rounded
// down to 0.01 dB) plays with its peaks within 0.01 dB below the top code
// (a float output: at most 1.0, never counted as clipping), and a
// hundredth of a dB more is refused, naming that level.
TEST(GeneratorMeasuringFormats, HighestLevelFitsEveryWidthAndMoreIsRefused) {
    struct Kind {
        gen::Kind kind;
        const char* highest;
    } kinds[] = {{gen::Kind::Sine, "0.00"}, {gen::Kind::Triangle, "-1.77"}};
    const double kWithinAStep = std::pow(10.0, -0.01 / 20);
    for (const Format& f : {kS24, kS24In32, kS32, kF32}) {
        for (const Kind& k : kinds) {
            SCOPED_TRACE(SampleName(f.engine).toStdString() + " " + gen::KindName(k.kind));
            gen::Settings s = Sine(1000, std::stod(k.highest) + 0.01, true);
            s.kind = k.kind;
            s.scaleToLevel = true;
            gen::Generator g, reference;
            const std::string why = g.Configure(s, kRate);
            EXPECT_NE(why.find("the highest level possible is " + std::string(k.highest) + " dBFS"), std::string::npos)
                << why;
            s.levelDb = std::stod(k.highest);
            ASSERT_EQ(g.Configure(s, kRate), "");
            ASSERT_EQ(reference.Configure(s, kRate), "");
            g.Start();
            reference.Start();
            const size_t frames = size_t(kRate);
            std::vector<uint8_t> bytes(frames * size_t(SampleBytes(f.engine)));
            g.Write(bytes.data(), frames, 1, f.generator);
            std::vector<double> x(frames), want(frames);
            ConvertToDouble(bytes.data(), frames, f.engine, x.data());
            reference.RenderMono(want.data(), frames);
            const double highest = *std::max_element(x.begin(), x.end());
            if (f.engine == SampleType::F32) {
                EXPECT_LE(highest, 1.0);
                EXPECT_GE(highest, kWithinAStep);
                EXPECT_EQ(CheckSamples(bytes.data(), frames, f.engine).clipped, 0u);
            } else {
                // Every sample the asked one within its dither and rounding
                // (nothing wraps round at the top), the peaks at the top
                // code: one LSB below the engine's full scale.
                const double lsb = std::ldexp(1.0, 1 - SampleValidBits(f.engine)), top = 1 - lsb;
                for (size_t i = 0; i < frames; ++i) ASSERT_NEAR(x[i], want[i] * top, 1.5 * lsb) << i;
                EXPECT_LE(highest, top);
                EXPECT_GE(highest, top * kWithinAStep - lsb);
            }
        }
    }
}
