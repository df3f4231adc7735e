// A measurement in the measuring formats: the input records 24-bit integers
// or floats, and the simulated device's figures come out on their closed
// form far below where 16 bits leave them.
#include "response/Measurement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

// A device that adds a third harmonic: y = x + a3 x^3 (and a delay of whole
// samples, which changes no value). Swept at -12 dBFS (amplitude A) it has,
// at every frequency whose third harmonic lies in the band, THD
// a3 A^2 / 4 and a gain of 1 + 3/4 a3 A^2 at the fundamental, at zero phase.
constexpr double kA3 = 0.001;
const double kAmplitude = std::pow(10.0, -12.0 / 20);
const double kThdDb = 20 * std::log10(kA3 * kAmplitude * kAmplitude / 4);        // -96.04 dB
const double kGainDb = 20 * std::log10(1 + 0.75 * kA3 * kAmplitude * kAmplitude);  // +0.00041 dB

struct Figures {
    double thdOff = 0;     // dB: the THD's largest distance from the closed form, 100 Hz - 5 kHz
    double gainOff = 0;    // dB: the magnitude's largest distance from the closed form, 100 Hz - 10 kHz
    double phase = 0;      // degrees: the largest phase, 20 Hz - 20 kHz
    std::string format;
};

Figures Measure(int bits, bool floatSamples) {
    resp::RunSettings s;
    s.rate = 48000;
    s.bits = bits;
    s.floatSamples = floatSamples;
    s.chain = "delay=10,a3=0.001";
    resp::Measurement m;
    EXPECT_EQ(resp::RunSimulated(s, m), "");
    EXPECT_EQ(m.bits, bits);
    Figures f;
    f.format = m.format;
    for (const resp::ResponseRow& row : m.result.table) {
        const double hz = row.frequencyHz;
        if (hz >= 100 && hz <= 5000) f.thdOff = std::max(f.thdOff, std::abs(row.thdDb - kThdDb));
        if (hz >= 100 && hz <= 10000) f.gainOff = std::max(f.gainOff, std::abs(row.magnitudeDb - kGainDb));
        if (hz >= 20 && hz <= 20000) f.phase = std::max(f.phase, std::abs(row.phaseDeg));
    }
    return f;
}

}  // namespace

TEST(MeasurementFormats, FloatAnd24BitInputsReadTheDevicesClosedFormFarBelow16Bits) {
    struct Case {
        int bits;
        bool floatSamples;
        const char* format;
        double thdWithin, gainWithin, phaseWithin;
    } cases[] = {
        {32, true, "32-bit float, simulated input", 0.05, 1e-4, 1e-3},
        {24, false, "24-bit integer, simulated input", 0.1, 1e-4, 1e-3},
    };
    // 16 bits: the input's steps are as large as what is measured.
    const Figures at16 = Measure(16, false);
    EXPECT_EQ(at16.format, "16-bit integer, simulated input");
    EXPECT_GT(at16.thdOff, 3);
    EXPECT_GT(at16.gainOff, 2e-4);
    EXPECT_GT(at16.phase, 4e-3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        const Figures f = Measure(c.bits, c.floatSamples);
        EXPECT_EQ(f.format, c.format);
        EXPECT_LT(f.thdOff, c.thdWithin);
        EXPECT_LT(f.gainOff, c.gainWithin);
        EXPECT_LT(f.phase, c.phaseWithin);
    }
}

TEST(MeasurementFormats, InputsOfOtherWidthsAreRefusedNamingTheChoices) {
    struct Case {
        int bits;
        bool floatSamples;
        bool taken;
    } cases[] = {{8, false, true},  {16, false, true},  {24, false, true}, {32, false, true},
                 {32, true, true},  {12, false, false}, {24, true, false}, {16, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bits) + (c.floatSamples ? " float" : " integer"));
        resp::RunSettings s;
        s.bits = c.bits;
        s.floatSamples = c.floatSamples;
        s.chain = "delay=10";
        EXPECT_EQ(resp::CheckRunSettings(s), c.taken ? "" : "the input records integers of 8, 16, 24 or 32 bits, or 32-bit float");
    }
}

// A device without distortion, measured in floats at 48000 Hz, shows none:
// THD below -130 dB at every frequency the table reports, from the band's
// bottom up, for a plain loopback and for one whose response is far from
// flat at the bottom (a high-pass at 40 Hz). The linear response's ringing
// from the band's lower edge once reached the harmonic windows L ln m before
// it and read as distortion: -101 dB near 40 Hz on the loopback, -69 dB at
// 20 Hz through the high-pass.
TEST(MeasurementFormats, AFloatLoopbackShowsNoDistortionAnywhere) {
    for (const char* chain : {"delay=0", "delay=123.37,highpass=40,peak=1000:2:6"}) {
        SCOPED_TRACE(chain);
        resp::RunSettings s;
        s.rate = 48000;
        s.bits = 32;
        s.floatSamples = true;
        s.chain = chain;
        resp::Measurement m;
        ASSERT_EQ(resp::RunSimulated(s, m), "");
        size_t rows = 0;
        for (const resp::ResponseRow& row : m.result.table) {
            if (std::isnan(row.thdDb)) {
                EXPECT_GT(2 * row.frequencyHz, m.result.bandHigh) << "no THD at " << row.frequencyHz << " Hz";
                continue;
            }
            EXPECT_LT(row.thdDb, -130) << row.frequencyHz << " Hz";
            ++rows;
        }
        EXPECT_GT(rows, 24u * 8);  // 20 Hz to about 10 kHz
    }
}
