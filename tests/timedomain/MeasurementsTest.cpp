#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <optional>
#include <random>
#include <vector>

#include "support/SynthSignals.h"
#include "timedomain/Measurements.h"
#include "timedomain/SampleHistory.h"

using timedomain::Calibration;
using timedomain::Measure;
using timedomain::Measurements;
using timedomain::SampleHistory;

namespace {

constexpr double kRate = 44100;

// One second of `f` through 16-bit stereo blocks of 5512 frames, as the
// engine delivers them, and the measurements of each channel's last second.
struct Measured {
    Measurements left, right;
};

// Measuring in place over the history gives exactly what measuring a copy
// gives.
void ExpectSame(const Measurements& got, const Measurements& want) {
    EXPECT_EQ(got.frequencyHz, want.frequencyHz);
    EXPECT_EQ(got.periodS, want.periodS);
    EXPECT_EQ(got.vpp, want.vpp);
    EXPECT_EQ(got.vrms, want.vrms);
    EXPECT_EQ(got.vrmsAc, want.vrmsAc);
    EXPECT_EQ(got.mean, want.mean);
    EXPECT_EQ(got.min, want.min);
    EXPECT_EQ(got.max, want.max);
    EXPECT_EQ(got.crest, want.crest);
    EXPECT_EQ(got.clipping, want.clipping);
    EXPECT_EQ(got.periods, want.periods);
}

Measured MeasureStream(const synth::Fn& f, const Calibration& cal = {}, int bits = 16) {
    SampleHistory h(1 << 17);
    for (uint64_t first = 0; first < uint64_t(kRate) * 2; first += 5512) {
        const auto block = synth::Pcm(f, first, 5512, 2, bits);
        h.Push(block.data(), block.size(), uint32_t(kRate), 2, bits);
    }
    std::vector<float> x(static_cast<size_t>(kRate));
    Measured m;
    EXPECT_TRUE(h.Copy(0, h.Total() - x.size(), std::span<float>(x)));
    m.left = Measure(x, kRate, cal, h.PositiveFullScale());
    EXPECT_TRUE(h.Copy(1, h.Total() - x.size(), std::span<float>(x)));
    m.right = Measure(x, kRate, cal, h.PositiveFullScale());
    ExpectSame(Measure(h, 0, h.Total() - x.size(), x.size(), cal), m.left);
    ExpectSame(Measure(h, 1, h.Total() - x.size(), x.size(), cal), m.right);
    return m;
}

void ExpectRelative(const std::optional<double>& got, double want, double tolerance, const char* what) {
    ASSERT_TRUE(got.has_value()) << what;
    EXPECT_NEAR(*got, want, std::fabs(want) * tolerance) << what;
}

TEST(Measurements, SineAtMinusSixDbfs) {
    const Measured m = MeasureStream([](int, uint64_t i) { return synth::Sine(0.5, 1000, kRate, i); });
    ExpectRelative(m.left.frequencyHz, 1000.0, 1e-4, "frequency");
    ExpectRelative(m.left.periodS, 1e-3, 1e-4, "period");
    ExpectRelative(m.left.vpp, 1.0, 1e-3, "Vpp");
    ExpectRelative(m.left.vrms, 0.5 / std::sqrt(2.0), 1e-3, "RMS");
    ExpectRelative(m.left.vrmsAc, 0.5 / std::sqrt(2.0), 1e-3, "RMS AC");
    ExpectRelative(m.left.crest, std::sqrt(2.0), 1e-3, "crest");
    ASSERT_TRUE(m.left.mean && m.left.min && m.left.max);
    EXPECT_NEAR(*m.left.mean, 0.0, 1e-4);
    EXPECT_NEAR(*m.left.max, 0.5, 5e-4);
    EXPECT_NEAR(*m.left.min, -0.5, 5e-4);
    EXPECT_GE(m.left.periods, 990) << "levels over whole periods of the second";
    EXPECT_FALSE(m.left.clipping);
}

TEST(Measurements, SquareWaveAndDcOffset) {
    // Left: a 50 Hz square wave of +-0.5 (RMS 0.5, crest 1). Right: 0.25 sine
    // on 0.2 DC: mean 0.2, AC RMS 0.177, total RMS sqrt(0.04 + 0.03125).
    const Measured m = MeasureStream([](int c, uint64_t i) {
        if (c == 0) return (i / 441) % 2 ? -0.5 : 0.5;
        return 0.2 + synth::Sine(0.25, 250, kRate, i);
    });
    ExpectRelative(m.left.frequencyHz, 50.0, 1e-4, "square frequency");
    ExpectRelative(m.left.vrms, 0.5, 1e-3, "square RMS");
    ExpectRelative(m.left.crest, 1.0, 1e-3, "square crest");
    ExpectRelative(m.left.vpp, 1.0, 1e-3, "square Vpp");
    ExpectRelative(m.right.mean, 0.2, 1e-3, "mean");
    ExpectRelative(m.right.vrmsAc, 0.25 / std::sqrt(2.0), 1e-3, "AC RMS");
    ExpectRelative(m.right.vrms, std::sqrt(0.04 + 0.03125), 1e-3, "AC+DC RMS");
    ExpectRelative(m.right.frequencyHz, 250.0, 1e-4, "frequency with DC");
}

TEST(Measurements, CalibrationAndProbeFactorScaleEveryLevel) {
    const auto sine = [](int, uint64_t i) { return synth::Sine(0.5, 1000, kRate, i); };
    Calibration cal;
    cal.voltsAtFullScale = 2.0;
    Measured m = MeasureStream(sine, cal);
    EXPECT_STREQ(cal.Unit(), "V");
    ExpectRelative(m.left.vpp, 2.0, 1e-3, "Vpp in volts");
    ExpectRelative(m.left.vrms, std::sqrt(2.0) / 2, 1e-3, "RMS in volts");
    ExpectRelative(m.left.max, 1.0, 1e-3, "max in volts");
    ExpectRelative(m.left.crest, std::sqrt(2.0), 1e-3, "crest has no unit");
    cal.probeFactor = 10;
    m = MeasureStream(sine, cal);
    ExpectRelative(m.left.vpp, 20.0, 1e-3, "Vpp behind a 10:1 probe");
    EXPECT_STREQ(Calibration{}.Unit(), "FS");
}

TEST(Measurements, ClippingFlaggedOnlyAtFullScale) {
    struct Case {
        double amplitude;
        int bits;
        bool clipped;
    };
    const double minus01 = std::pow(10.0, -0.1 / 20);
    for (const Case c : {Case{1.0, 16, true}, Case{minus01, 16, false}, Case{1.2, 16, true},
                         Case{1.0, 8, true}, Case{0.97, 8, false}}) {
        SCOPED_TRACE(testing::Message() << "amplitude " << c.amplitude << ", " << c.bits << " bits");
        const Measured m = MeasureStream(
            [&](int ch, uint64_t i) { return ch ? 0.1 : synth::Sine(c.amplitude, 1000, kRate, i); }, {}, c.bits);
        EXPECT_EQ(m.left.clipping, c.clipped);
        EXPECT_FALSE(m.right.clipping);
    }
}

TEST(Measurements, ChannelsAreIndependent) {
    const Measured m = MeasureStream([](int c, uint64_t i) {
        return c ? synth::Sine(0.1, 440, kRate, i) : synth::Sine(0.8, 3000, kRate, i);
    });
    ExpectRelative(m.left.frequencyHz, 3000.0, 1e-4, "left frequency");
    ExpectRelative(m.right.frequencyHz, 440.0, 1e-4, "right frequency");
    ExpectRelative(m.left.vpp, 1.6, 1e-3, "left Vpp");
    ExpectRelative(m.right.vpp, 0.2, 2e-3, "right Vpp");
}

TEST(Measurements, NoiseOnTheSlopesDoesNotAddCrossings) {
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0.0, 0.01);
    std::vector<float> x(static_cast<size_t>(kRate));
    for (size_t i = 0; i < x.size(); ++i) x[i] = float(synth::Sine(0.3, 50, kRate, i) + noise(rng));
    const Measurements m = Measure(x, kRate, {});
    ExpectRelative(m.frequencyHz, 50.0, 1e-3, "frequency of a noisy 50 Hz sine");
}

TEST(Measurements, NothingToMeasureGivesNoValuesNotNaN) {
    const std::vector<float> silence(4410, 0.0f), dc(4410, 0.25f), halfPeriod = [] {
        std::vector<float> v(400);
        for (size_t i = 0; i < v.size(); ++i) v[i] = float(synth::Sine(0.5, 50, kRate, i));
        return v;
    }();
    Measurements m = Measure(silence, kRate, {});
    EXPECT_FALSE(m.frequencyHz);
    EXPECT_FALSE(m.periodS);
    EXPECT_FALSE(m.crest) << "no crest factor without a signal";
    ASSERT_TRUE(m.vrms);
    EXPECT_EQ(*m.vrms, 0.0);
    m = Measure(dc, kRate, {});
    EXPECT_FALSE(m.frequencyHz);
    EXPECT_NEAR(*m.mean, 0.25, 1e-7);
    EXPECT_NEAR(*m.vrmsAc, 0.0, 1e-6);
    m = Measure(halfPeriod, kRate, {});
    EXPECT_FALSE(m.frequencyHz) << "less than one period";
    EXPECT_EQ(m.periods, 0);
    m = Measure(std::span<const float>(), kRate, {});
    EXPECT_FALSE(m.vrms);
    EXPECT_FALSE(m.mean);
}


// A frequency is given only where the crossings come evenly, and then it is
// right: noise (whose crossing rate is no frequency) and tones so close to
// half the rate that their sampled envelope dips below the hysteresis (some
// crossings lost) give none rather than a wrong one.
TEST(Measurements, FrequencyOnlyWhereTheCrossingsAreEven) {
    struct Case {
        const char* name;
        std::function<double(uint64_t, std::mt19937&)> signal;
        std::optional<double> hz;  // empty: no frequency may be given
        bool mayBeIrregular;       // a right frequency or none are both fine
    };
    std::normal_distribution<double> gauss(0.0, 0.2);
    auto tone = [](double hz) {
        return [hz](uint64_t i, std::mt19937&) { return synth::Sine(0.5, hz, kRate, i); };
    };
    const Case cases[] = {
        {"1 kHz sine", tone(1000), 1000.0, false},
        {"50 Hz with 3rd harmonic", [](uint64_t i, std::mt19937&) {
             return synth::Sine(0.5, 50, kRate, i) + synth::Sine(0.15, 150, kRate, i);
         }, 50.0, false},
        {"15 kHz sine", tone(15000), 15000.0, true},
        {"19.5 kHz sine", tone(19500), 19500.0, true},
        {"20.5 kHz sine", tone(20500), 20500.0, true},
        {"21713.9 Hz sine", tone(21713.9), 21713.9, true},
        {"22 kHz sine", tone(22000), 22000.0, true},
        // One spike below the hysteresis just before a falling zero
        // crossing arms the search there: a crossing added mid-period,
        // splitting it into two nearly equal spans.
        {"1 kHz sine with a spike that defeats the hysteresis", [](uint64_t i, std::mt19937&) {
             const double phase = 2 * std::numbers::pi * 0.04 / 44.1;  // falling zero just after frame 4432
             return i == 4431 ? -0.3 : synth::Sine(0.5, 1000, kRate, i, phase);
         }, 1000.0, true},
        {"white noise", [&](uint64_t, std::mt19937& r) { return gauss(r); }, std::nullopt, true},
        {"white noise on a slow sine", [&](uint64_t i, std::mt19937& r) {
             return synth::Sine(0.05, 3, kRate, i) + gauss(r);
         }, std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 rng(11);
        std::vector<float> x(static_cast<size_t>(kRate));
        for (size_t i = 0; i < x.size(); ++i) x[i] = float(c.signal(i, rng));
        const Measurements m = Measure(x, kRate, {});
        if (!c.hz) {
            EXPECT_FALSE(m.frequencyHz) << "read " << m.frequencyHz.value_or(0) << " Hz";
            EXPECT_FALSE(m.periodS);
            EXPECT_TRUE(m.irregular);
            EXPECT_EQ(m.periods, 0) << "levels over all samples";
            continue;
        }
        if (c.mayBeIrregular && !m.frequencyHz) {
            EXPECT_TRUE(m.irregular);
            continue;
        }
        ExpectRelative(m.frequencyHz, *c.hz, 1e-4, "frequency");
        ExpectRelative(m.periodS, 1.0 / *c.hz, 1e-4, "period");
        EXPECT_FALSE(m.irregular);
    }
}

// Levels over whole periods: a few periods of a sine of about ten samples
// each, its crossings between samples, on a DC offset. Where the periods
// hold a whole number of samples, those samples give exactly the offset as
// mean and A / sqrt(2) as AC RMS; one sample more or less would not.
TEST(Measurements, WholePeriodLevelsOfAShortSineWithAnOffset) {
    struct Case {
        double periodSamples;
        int periods;  // periods * periodSamples is a whole number
        double offset, amplitude;
    };
    for (const Case c : {Case{10.25, 4, 0.1, 0.5}, Case{9.8, 5, -0.3, 0.4}, Case{10.5, 2, 0.25, 0.6},
                         Case{11.0 + 1.0 / 3, 3, 0.05, 0.7}}) {
        SCOPED_TRACE(testing::Message() << c.periods << " periods of " << c.periodSamples << " samples");
        // The first rising crossing lies 0.6 of a period plus 0.37 of a
        // sample in, after a trough that arms the search; the buffer ends
        // 0.3 of a period after the last one.
        const double t0 = 0.6 * c.periodSamples + 0.37;
        const size_t n = size_t(std::ceil(t0 + (c.periods + 0.3) * c.periodSamples));
        std::vector<float> x(n);
        for (size_t i = 0; i < n; ++i)
            x[i] = float(c.offset + c.amplitude * std::sin(2 * std::numbers::pi * (double(i) - t0) / c.periodSamples));
        const Measurements m = Measure(x, kRate, {});
        ASSERT_EQ(m.periods, c.periods);
        ASSERT_TRUE(m.mean && m.vrmsAc && m.frequencyHz);
        EXPECT_NEAR(*m.frequencyHz, kRate / c.periodSamples, kRate / c.periodSamples * 1e-3);
        EXPECT_NEAR(*m.mean, c.offset, 1e-6);
        EXPECT_NEAR(*m.vrmsAc, c.amplitude / std::sqrt(2.0), 1e-6);
        EXPECT_NEAR(*m.vrms, std::sqrt(c.offset * c.offset + c.amplitude * c.amplitude / 2), 1e-6);
    }
}

// Clipping at either rail alone: a signal that reaches the positive full
// code but never the negative one (a positive pulse, a sine on an offset)
// clips, as does one at the negative rail only.
TEST(Measurements, ClippingAtOneRailOnlyIsFlagged) {
    struct Case {
        const char* name;
        synth::Fn signal;
        bool clipped;
    };
    const Case cases[] = {
        {"positive pulse", [](int, uint64_t i) { return i % 441 < 20 ? 1.0 : 0.0; }, true},
        {"sine on an offset", [](int, uint64_t i) { return 0.5 + synth::Sine(0.6, 1000, kRate, i); }, true},
        {"negative pulse", [](int, uint64_t i) { return i % 441 < 20 ? -1.0 : 0.0; }, true},
        {"sine below an offset", [](int, uint64_t i) { return -0.5 + synth::Sine(0.6, 1000, kRate, i); }, true},
        {"pulse just short of full scale", [](int, uint64_t i) { return i % 441 < 20 ? 0.96 : 0.0; }, false},
    };
    for (int bits : {8, 16}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << bits << " bits");
            const Measured m = MeasureStream(c.signal, {}, bits);
            EXPECT_EQ(m.left.clipping, c.clipped);
        }
    }
}

}  // namespace
