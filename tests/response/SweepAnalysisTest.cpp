// The sweep analysis against the simulated device, whose figures are known in
// closed form.
#include "generator/Generator.h"
#include "response/Curves.h"
#include "response/Dut.h"
#include "response/SweepAnalysis.h"
#include "response/Smoothing.h"
#include "response/SweepRun.h"
#include "TestSweep.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

namespace {

constexpr double kRate = 44100;
constexpr double kLevelDb = -12;
constexpr size_t kTail = 16384;
constexpr double kPi = 3.14159265358979323846;
constexpr double kFadeOctaves = resp::kSweepFadeOctaves;

struct Measured {
    gen::LogSweepPlan plan;
    std::vector<double> stimulus;
    resp::Dut dut;
    resp::SweepResult result;
    std::string why;
};

// Plays a log sweep of about `frames` samples from 20 Hz to 20 kHz at -12 dBFS,
// faded in and out over `fade` octaves, through the device `chain` and
// analyses what comes back.
Measured Measure(const std::string& chain, double frames = 1 << 18, resp::AnalysisOptions options = {},
                 double fade = kFadeOctaves) {
    const TestSweep sweep = MakeTestSweep(kRate, kLevelDb, frames, fade);
    const gen::LogSweepPlan& plan = sweep.plan;
    const std::vector<double>& stimulus = sweep.samples;
    std::string why;
    auto dut = resp::ParseDut(chain, kRate, &why);
    EXPECT_TRUE(dut) << why;
    std::vector<double> capture(stimulus.size() + kTail, 0.0);
    std::copy(stimulus.begin(), stimulus.end(), capture.begin());
    dut->Apply(capture, 7);
    Measured run{plan, stimulus, *dut, {}, {}};
    options.fadeOctaves = fade;
    resp::SweepAnalyzer a;
    run.why = a.Prepare(stimulus, plan, kSweepFromHz, capture.size(), options);
    if (run.why.empty()) run.why = a.Analyze(capture, run.result);
    return run;
}

double Wrap180(double deg) { return std::remainder(deg, 360.0); }

const char* kDevice = "delay=123.37,highpass=40,peak=1000:2:6,a2=0.01,a3=0.003,noise=-100";

TEST(SimulatedDevice, ParsesItsChainAndRefusesFaults) {
    std::string why;
    auto dut = resp::ParseDut(kDevice, kRate, &why);
    ASSERT_TRUE(dut) << why;
    ASSERT_EQ(dut->Stages().size(), 5u);  // a2 and a3 form one polynomial stage
    EXPECT_EQ(dut->Stages()[3].kind, resp::DutStage::Kind::Polynomial);
    EXPECT_DOUBLE_EQ(dut->Stages()[3].a2, 0.01);
    EXPECT_DOUBLE_EQ(dut->Stages()[3].a3, 0.003);
    // Q defaults to 0.7071: the high-pass is 3 dB down at its corner.
    auto hp = resp::ParseDut("highpass=1000", kRate, &why);
    ASSERT_TRUE(hp);
    EXPECT_NEAR(20 * std::log10(std::abs(hp->Linear(1000))), -3.0103, 0.001);
    // The peak filter reaches its gain at its centre; invert turns the sign.
    auto pk = resp::ParseDut("peak=1000:2:6,invert", kRate, &why);
    ASSERT_TRUE(pk);
    EXPECT_NEAR(std::abs(pk->Linear(1000)), std::pow(10.0, 6 / 20.0), 1e-9);
    EXPECT_NEAR(pk->Linear(1000).real(), -std::pow(10.0, 6 / 20.0), 1e-9);
    // A plain gain, alike at every frequency and applied as it says.
    auto g = resp::ParseDut("gain=-20", kRate, &why);
    ASSERT_TRUE(g) << why;
    EXPECT_NEAR(g->Linear(30).real(), 0.1, 1e-12);
    EXPECT_NEAR(g->Linear(15000).real(), 0.1, 1e-12);
    std::vector<double> x{1, -0.5, 0.25};
    g->Apply(x);
    EXPECT_NEAR(x[1], -0.05, 1e-12);
    for (const char* bad : {"", "delay", "delay=-1", "peak=1000:2", "highpass=0", "lowpass=30000",
                            "noise=3", "wobble=1", "a2=x", "peak=1000::6", "highpass=40:", "gain=400", "gain=1:2"}) {
        why.clear();
        EXPECT_FALSE(resp::ParseDut(bad, kRate, &why)) << bad;
        EXPECT_FALSE(why.empty()) << bad;
    }
}

// A steady sine through the chain as run sample by sample: amplitude and phase
// as the closed form says, for every kind of biquad and a fractional delay.
TEST(SimulatedDevice, RunsAsItsClosedFormSays) {
    std::string why;
    auto dut = resp::ParseDut("delay=10.3,highpass=40,lowpass=15000:0.9,peak=1000:2:6,lowshelf=200:0.7:-4,"
                              "highshelf=8000:0.8:3,invert", kRate, &why);
    ASSERT_TRUE(dut) << why;
    const size_t n = 1 << 16;
    for (double asked : {35.0, 200.0, 1000.0, 8000.0, 18000.0}) {
        // Whole cycles in the half that is correlated.
        const double f = std::round(asked * double(n / 2) / kRate) * kRate / double(n / 2);
        std::vector<double> x(n);
        for (size_t i = 0; i < n; ++i) x[i] = std::sin(2 * kPi * f * double(i) / kRate);
        dut->Apply(x);
        // Correlate the last half against the sine and cosine at f.
        std::complex<double> acc;
        for (size_t i = n / 2; i < n; ++i) acc += x[i] * std::polar(1.0, -2 * kPi * f * double(i) / kRate);
        const std::complex<double> got = acc * (2.0 / double(n / 2)) * std::complex<double>(0, 1);
        const std::complex<double> want = dut->Linear(f);
        EXPECT_NEAR(20 * std::log10(std::abs(got) / std::abs(want)), 0, 0.002) << f;
        EXPECT_NEAR(Wrap180(std::arg(got / want) * 180 / kPi), 0, 0.05) << f;
    }
}

TEST(SweepAnalysis, MeasuresResponseDelayAndPolarityOfTheDevice) {
    for (bool invert : {false, true}) {
        SCOPED_TRACE(invert ? "inverted" : "straight");
        const Measured run = Measure(std::string(kDevice) + (invert ? ",invert" : ""));
        ASSERT_EQ(run.why, "");
        const resp::SweepResult& r = run.result;
        EXPECT_NEAR(r.delaySamples, 123.37, 0.05);
        EXPECT_NEAR(r.delayMs, 123.37 / kRate * 1000, 0.05 / kRate * 1000);
        EXPECT_EQ(r.polarity, invert ? -1 : 1);
        size_t rows = 0;
        for (const resp::ResponseRow& row : r.table) {
            const double f = row.frequencyHz;
            if (f < 30 || f > 18000) continue;
            ++rows;
            // The closed form, and the measured phase with the measured delay
            // put back so both carry the device's true delay.
            const std::complex<double> want = run.dut.Linear(f);
            EXPECT_NEAR(row.magnitudeDb, 20 * std::log10(std::abs(want)), 0.05) << f;
            const double measured = row.phaseDeg - 360 * f * r.delaySamples / kRate;
            EXPECT_NEAR(Wrap180(measured - std::arg(want) * 180 / kPi), 0, 1.0) << f;
        }
        EXPECT_GT(rows, 24u * 9);  // 30 Hz to 18 kHz at 1/24 octave
        // Group delay, the closed form's -d(phase)/d(omega), filters and delay.
        for (double f : {50.0, 300.0, 1000.0, 1200.0, 10000.0}) {
            const double df = 0.01;
            const double dphi = std::arg(run.dut.Linear(f + df) / run.dut.Linear(f - df));
            const double wantMs = -dphi / (2 * kPi * 2 * df) * 1000;
            EXPECT_NEAR(r.GroupDelayMs(f), wantMs, 0.005) << f;  // a fifth of a sample
        }
    }
}

// Filters, then the polynomial: driven by a sine of amplitude A, the
// polynomial sees U = A |H(f)| and makes a2 U^2 / 2 at 2f and a3 U^3 / 4 at
// 3f beside U (1 + 3 a3 U^2 / 4) at f.
//
// With noise at -100 dBFS the harmonics are held to the closed form where
// they stand 35 dB or more above the noise in the reported values: the same
// device without its polynomial, with the same noise samples, reports that
// noise as its harmonics.
TEST(SweepAnalysis, MeasuresHarmonicsOfTheDevice) {
    const std::string filters = "delay=123.37,highpass=40,peak=1000:2:6";
    const Measured noiseOnly = Measure(filters + ",noise=-100");
    ASSERT_EQ(noiseOnly.why, "");
    const std::vector<resp::ResponseRow>& noiseRows = noiseOnly.result.table;
    for (const bool noisy : {false, true}) {
        SCOPED_TRACE(noisy ? "noise at -100 dBFS" : "no noise");
        const Measured run = Measure(filters + ",a2=0.01,a3=0.003" + (noisy ? ",noise=-100" : ""));
        ASSERT_EQ(run.why, "");
        const resp::SweepResult& r = run.result;
        ASSERT_EQ(r.table.size(), noiseRows.size());
        const double A = std::pow(10.0, kLevelDb / 20);
        size_t checked2 = 0, checked3 = 0;
        for (size_t i = 0; i < r.table.size(); ++i) {
            const resp::ResponseRow& row = r.table[i];
            const double f = row.frequencyHz;
            if (f < 40) continue;
            // The noise's level in this row and its neighbours.
            auto noiseDb = [&](int m) {
                double worst = -1e9;
                for (size_t j = i > 2 ? i - 2 : 0; j < std::min(noiseRows.size(), i + 3); ++j)
                    worst = std::max(worst, noiseRows[j].harmonicDb[size_t(m - 2)]);
                return worst;
            };
            const double U = A * std::abs(run.dut.LinearBeforePolynomial(f));
            const double fundamental = U * (1 + 0.75 * 0.003 * U * U);
            const double h2 = 20 * std::log10(0.01 * U * U / 2 / fundamental);
            const double h3 = 20 * std::log10(0.003 * U * U * U / 4 / fundamental);
            if (2 * f > r.bandHigh) {
                EXPECT_TRUE(std::isnan(row.harmonicDb[0])) << f;
                continue;
            }
            const bool clear2 = !noisy || h2 >= noiseDb(2) + 35;
            const bool clear3 = !noisy || h3 >= noiseDb(3) + 35;
            if (clear2) {
                EXPECT_NEAR(row.harmonicDb[0], h2, 0.5) << f;
                ++checked2;
            }
            if (3 * f <= r.bandHigh && clear3) {
                EXPECT_NEAR(row.harmonicDb[1], h3, 0.5) << f;
                ++checked3;
                if (clear2) {
                    const double thd = 10 * std::log10(std::pow(10.0, h2 / 10) + std::pow(10.0, h3 / 10));
                    EXPECT_NEAR(row.thdDb, thd, 0.5) << f;
                }
            }
            // No fourth harmonic or higher: far below the second.
            if (!noisy && 4 * f <= r.bandHigh) {
                EXPECT_LT(row.harmonicDb[2], h2 - 40) << f;
            }
        }
        // 40 Hz to about 10 kHz for H2 and to about 6.6 kHz for H3 (with the
        // noise, H3 stands 35 dB clear of it in a few rows only).
        EXPECT_GT(checked2, 24u * 7);
        EXPECT_GT(checked3, noisy ? 0u : 24u * 7);
    }
}

// The delay at every fraction of a sample, through a device that only delays.
TEST(SweepAnalysis, FindsFractionalDelays) {
    resp::AnalysisOptions o;
    o.harmonics = 3;
    o.harmonicWindow = 2048;
    o.harmonicPre = 1024;
    for (double d : {0.0, 0.25, 0.5, 37.91, 1000.75, 4000.125}) {
        const Measured run = Measure("delay=" + std::to_string(d), 65536, o);
        ASSERT_EQ(run.why, "") << d;
        EXPECT_NEAR(run.result.delaySamples, d, 0.01) << d;
        EXPECT_EQ(run.result.polarity, 1) << d;
        EXPECT_NEAR(std::abs(run.result.Response(1000)), 1, 1e-3) << d;
    }
}

// The sweep's abrupt end at 20 kHz, through a cubic, scatters energy over the
// third harmonic's response near the top of the band; faded over an eighth
// of an octave it does not. H3 of a plain cubic, A^2 a3 / 4 / (1 + 3 a3 A^2 / 4)
// at every frequency, is held where 3 f still lies in the band.
TEST(SweepAnalysis, FadedSweepKeepsTheHarmonicsTrueToTheBandTop) {
    const double a3 = 0.01, A = std::pow(10.0, kLevelDb / 20);
    const double want = 20 * std::log10(a3 * A * A / 4 / (1 + 0.75 * a3 * A * A));
    for (const double fade : {0.0, kFadeOctaves}) {
        SCOPED_TRACE(fade);
        const Measured run = Measure("delay=123.37,a3=0.01", 1 << 18, {}, fade);
        ASSERT_EQ(run.why, "");
        double worst = 0;
        size_t rows = 0;
        for (const resp::ResponseRow& row : run.result.table) {
            if (row.frequencyHz < 40 || 3 * row.frequencyHz > run.result.bandHigh) continue;
            worst = std::max(worst, std::abs(row.harmonicDb[1] - want));
            ++rows;
        }
        EXPECT_GT(rows, 24u * 7);
        if (fade > 0)
            EXPECT_LT(worst, 0.05);
        else
            EXPECT_GT(worst, 0.2);  // what the fades mend
    }
}

// Where m f lands in the fade-out (the band's top eighth of an octave) the
// stimulus the capture is divided by is faded there, but harmonic m was made
// while the sweep passed f at full level: its gain there puts it back. The
// curves shown (every smoothing, whose windows are cut at the band's top)
// hold H2 and H3 of a plain polynomial, U a2 / 2 and U^2 a3 / 4 over
// 1 + 3 a3 U^2 / 4, in those rows as everywhere; without the fade's gain they
// rise by up to tens of dB towards the top.
TEST(SweepAnalysis, HarmonicCurvesStayTrueWhereTheyLandInTheFadeOut) {
    const double a2 = 0.01, a3 = 0.003, U = std::pow(10.0, kLevelDb / 20);
    const double fundamental = U * (1 + 0.75 * a3 * U * U);
    const double want[] = {20 * std::log10(a2 * U * U / 2 / fundamental), 20 * std::log10(a3 * U * U * U / 4 / fundamental)};
    const Measured run = Measure("delay=123.37,a2=0.01,a3=0.003");
    ASSERT_EQ(run.why, "");
    const resp::SweepResult& r = run.result;
    const double fadeFoot = r.bandHigh * std::pow(2.0, -kFadeOctaves);
    const std::vector<double> hz = resp::LogFrequencies(r.bandLow, r.bandHigh, 48);
    for (const resp::Smoothing& s : resp::Smoothing::Choices()) {
        SCOPED_TRACE(s.Name());
        const resp::Curves c = resp::MakeCurves(r, s, hz);
        for (int m = 2; m <= 3; ++m) {
            size_t rows = 0;
            for (size_t i = 0; i < hz.size(); ++i) {
                if (m * hz[i] < fadeFoot || m * hz[i] > r.bandHigh) continue;
                const double gain = resp::FadeGain(run.plan, 20, kFadeOctaves, m * hz[i]);
                const double shown = c.harmonicDb[size_t(m - 2)][i];
                if (gain < 0.09) {
                    EXPECT_TRUE(std::isnan(shown)) << "H" << m << " at " << hz[i] << " Hz, the fade's gain " << gain;
                } else if (gain > 0.11) {
                    EXPECT_NEAR(shown, want[m - 2], 0.1) << "H" << m << " at " << hz[i] << " Hz, the fade's gain " << gain;
                    ++rows;
                }
            }
            EXPECT_GE(rows, 5u) << "H" << m;  // 48 points an octave
        }
    }
}

// A clean device shows no distortion anywhere, the bottom of the band
// included: the harmonics come from a band whose smooth rise below 2 f1
// leaves no ringing of the linear response where their windows lie.
TEST(SweepAnalysis, ACleanDeviceShowsNoDistortionDownToTheBandsBottom) {
    for (const char* chain : {"delay=10.5", "delay=123.37,gain=-6,invert"}) {
        const Measured run = Measure(chain);
        ASSERT_EQ(run.why, "");
        size_t rows = 0;
        for (const resp::ResponseRow& row : run.result.table) {
            if (std::isnan(row.thdDb)) continue;
            EXPECT_LT(row.thdDb, -100) << chain << " " << row.frequencyHz;
            ++rows;
        }
        EXPECT_GT(rows, 24u * 8);  // 20 Hz to 10 kHz, where a harmonic lies in the band
    }
}

TEST(SweepAnalysis, RefusesHarmonicsThatWouldOverlap) {
    // 2^16 samples: L ln(9/8) is about 1100 samples, short of a 2048-sample window.
    const gen::LogSweepPlan plan = gen::PlanLogSweep(20, 20000, 65536 / kRate, kRate);
    const double gap9 = plan.L * std::log(9.0 / 8) * kRate;
    ASSERT_LT(gap9, 2048);
    EXPECT_NE(resp::CheckHarmonicGap(plan, 9, 2048).find("overlap"), std::string::npos);
    EXPECT_EQ(resp::CheckHarmonicGap(plan, 9, int(std::floor(gap9))), "");
    EXPECT_NE(resp::CheckHarmonicGap(plan, 9, int(std::floor(gap9)) + 1), "");
    const Measured refused = Measure("delay=5", 65536);
    EXPECT_NE(refused.why.find("overlap"), std::string::npos) << refused.why;
    resp::AnalysisOptions fewer;
    fewer.harmonics = 3;
    fewer.harmonicWindow = 2048;
    fewer.harmonicPre = 1024;
    const Measured accepted = Measure("delay=5", 65536, fewer);
    EXPECT_EQ(accepted.why, "");
    EXPECT_NEAR(accepted.result.delaySamples, 5, 0.05);
}

TEST(SweepAnalysis, TellsWhenNoSweepCameBack) {
    // Silence comes back: nothing found, and said so.
    gen::LogSweepPlan plan = gen::PlanLogSweep(20, 20000, 65536 / kRate, kRate);
    std::vector<double> stim(plan.frames, 0.0);
    stim[0] = 1;
    resp::SweepAnalyzer a;
    resp::AnalysisOptions o;
    o.harmonics = 1;
    o.linearWindow = 4096;
    o.linearPre = 512;
    ASSERT_EQ(a.Prepare(stim, plan, 20, stim.size() + 100, o), "");
    std::vector<double> silence(stim.size() + 100, 0.0);
    resp::SweepResult r;
    EXPECT_NE(a.Analyze(silence, r).find("no sweep"), std::string::npos);
}

}  // namespace
