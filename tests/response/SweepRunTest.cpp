// The whole run against the simulated device: the stream with its timing
// markers played through the chain, the markers read back, the capture put
// on the output's time scale, and the sweep analysed.
#include "generator/Generator.h"
#include "response/Dut.h"
#include "response/SweepAnalysis.h"
#include "response/SweepRun.h"
#include "TestSweep.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

namespace {

constexpr double kRate = 44100;
constexpr double kLevelDb = -12;
constexpr double kPi = 3.14159265358979323846;
const char* kDevice = "delay=123.37,highpass=40,peak=1000:2:6,a2=0.01,a3=0.003,noise=-100";

double Wrap180(double deg) { return std::remainder(deg, 360.0); }

struct RunOutcome {
    std::string why;
    resp::ClockReading clock;
    resp::SweepResult result;
    std::vector<double> span;  // what the analysis took
};

// A 2^18 sweep, 20 Hz to 20 kHz at -12 dBFS, faded, in its run, through
// `chain` as input `channel` records it (-1: the whole chain, mono).
RunOutcome MeasureRun(const std::string& chain, int channel = -1, bool card = false) {
    const TestSweep made = MakeTestSweep(kRate, kLevelDb, double(1 << 18), resp::kSweepFadeOctaves);
    const gen::LogSweepPlan& plan = made.plan;
    const std::vector<double>& sweep = made.samples;
    const resp::RunLayout layout = card ? resp::RunLayout::ForCard(sweep.size(), kRate) : resp::RunLayout(sweep.size(), kRate);
    const double amplitude = std::pow(10.0, kLevelDb / 20);
    std::vector<double> stream = resp::BuildRunStream(sweep, layout, amplitude);
    std::string why;
    auto dut = resp::ParseDut(chain, kRate, &why);
    EXPECT_TRUE(dut) << why;
    if (channel < 0)
        dut->Apply(stream, 3);
    else
        dut->ApplyChannel(stream, channel, 3);
    RunOutcome run;
    const std::vector<double> span = resp::SweepSpan(stream, layout, amplitude, run.clock);
    if (span.empty()) {
        run.why = run.clock.why;
        return run;
    }
    resp::AnalysisOptions o;
    o.fadeOctaves = resp::kSweepFadeOctaves;
    resp::SweepAnalyzer a;
    run.why = a.Prepare(sweep, plan, kSweepFromHz, span.size(), o);
    if (run.why.empty()) run.why = a.Analyze(span, run.result);
    run.span = span;
    return run;
}

// Magnitude within 0.05 dB and phase within 1 degree of the closed form from
// 30 Hz to 18 kHz, the delay within 0.05 sample (unless NaN).
// With `deviceOnly`, the stages after channel= alone.
void ExpectTheDevice(const resp::SweepResult& r, const std::string& chain, double delay, bool deviceOnly = false) {
    std::string why;
    const auto dut = resp::ParseDut(chain, kRate, &why);
    ASSERT_TRUE(dut) << why;
    if (!std::isnan(delay)) EXPECT_NEAR(r.delaySamples, delay, 0.05);
    size_t rows = 0;
    for (const resp::ResponseRow& row : r.table) {
        const double f = row.frequencyHz;
        if (f < 30 || f > 18000) continue;
        ++rows;
        const std::complex<double> want = deviceOnly ? dut->DeviceLinear(f) : dut->Linear(f);
        EXPECT_NEAR(row.magnitudeDb, 20 * std::log10(std::abs(want)), 0.05) << f;
        const double measured = row.phaseDeg - 360 * f * r.delaySamples / kRate;
        EXPECT_NEAR(Wrap180(measured - std::arg(want) * 180 / kPi), 0, 1.0) << f;
    }
    EXPECT_GT(rows, 24u * 9);
}

TEST(SweepRun, MarkersAndSweepSitWhereTheLayoutSays) {
    const resp::RunLayout layout(262144, kRate);
    std::vector<double> sweep(layout.sweepFrames, 0.5);
    const std::vector<double> s = resp::BuildRunStream(sweep, layout, 0.25);
    ASSERT_EQ(s.size(), layout.Frames());
    const std::vector<double> marker = resp::MarkerSignal(layout, 0.25);
    for (size_t i = 0; i < layout.marker; ++i) {
        ASSERT_EQ(s[layout.Marker1() + i], marker[i]);
        ASSERT_EQ(s[layout.Marker2() + i], marker[i]);
    }
    EXPECT_EQ(s[layout.SweepStart()], 0.5);
    EXPECT_EQ(s[layout.SweepStart() - 1], 0.0);
    EXPECT_EQ(s[layout.SweepStart() + layout.sweepFrames], 0.0);
    // Nothing in the lead-in: the noise floor is read there.
    for (size_t i = 0; i < layout.leadIn; ++i) ASSERT_EQ(s[i], 0.0);
    // The gap after the first marker is longer than the longest delay
    // taken, so a delayed marker never reaches the sweep's span.
    EXPECT_GT(layout.gap, layout.maxDelay + layout.marker);
}

// Band-limited resampling: a sine stays a sine on the new time scale.
TEST(SweepRun, ResamplesOntoTheOutputsTimeScale) {
    std::vector<double> x(20000);
    const double f = 0.1234;  // cycles a sample
    for (size_t i = 0; i < x.size(); ++i) x[i] = std::sin(2 * kPi * f * double(i));
    const double ratio = 1 + 37e-6;
    const std::vector<double> y = resp::ToOutputTime(x, ratio, 1000, 5000);
    double worst = 0;
    for (size_t k = 0; k < y.size(); ++k)
        worst = std::max(worst, std::abs(y[k] - std::sin(2 * kPi * f * double(1000 + k) * ratio)));
    EXPECT_LT(worst, 1e-5);
}

// A clock offset between output and input: read from the markers to a
// small fraction of a ppm, and once the capture is put back on the
// output's time scale the device measures as it would without it. Beyond
// 50 ppm the run is spoiled, the offset told.
TEST(SweepRun, ReadsTheClockOffsetAndMeasuresThroughIt) {
    for (const double ppm : {0.0, 20.0, -20.0, 7.3, 49.0}) {
        SCOPED_TRACE(ppm);
        const std::string chain = std::string(kDevice) + ",ppm=" + std::to_string(ppm);
        const RunOutcome run = MeasureRun(chain);
        ASSERT_EQ(run.why, "");
        EXPECT_NEAR(run.clock.Ppm(), ppm, 0.02);
        if (ppm == 20 || ppm == -20) ExpectTheDevice(run.result, chain, 123.37);
        EXPECT_EQ(run.result.polarity, 1);
    }
    for (const double ppm : {100.0, -51.0}) {
        const RunOutcome run = MeasureRun(std::string(kDevice) + ",ppm=" + std::to_string(ppm));
        EXPECT_NE(run.why.find("the clocks of the output and the input differ by"), std::string::npos) << run.why;
        EXPECT_NEAR(run.clock.Ppm(), ppm, 0.05);
    }
}

// The card (stages before channel=, on both inputs) has a response, a delay
// and a clock offset of its own; the device acts on the right input only.
// Relative to the left (the loopback reference) the right input gives the
// device alone; on its own it gives the card and the device together.
TEST(SweepRun, TheReferenceChannelTakesOutTheCard) {
    const std::string card = "delay=50.25,lowpass=16000:0.8,highshelf=5000:0.7:2,ppm=10,noise=-100";
    for (const std::string device : {std::string(",delay=123.37,highpass=40,peak=1000:2:6,invert"), std::string()}) {
        SCOPED_TRACE(device.empty() ? "a straight loopback" : device);
        const std::string chain = card + ",channel=right" + device;
        const RunOutcome left = MeasureRun(chain, 0), right = MeasureRun(chain, 1);
        ASSERT_EQ(left.why, "");
        ASSERT_EQ(right.why, "");
        const double own = device.empty() ? 0 : 123.37;
        // Alone: the card is in the figures (its filters move the response's
        // peak off its plain delay).
        ExpectTheDevice(left.result, card, NAN);
        ExpectTheDevice(right.result, chain, NAN);
        EXPECT_GT(left.result.delaySamples, 50.25 + 0.2);
        const resp::SweepResult relative = resp::RelativeTo(right.result, left.result);
        ExpectTheDevice(relative, chain, own, true);
        EXPECT_EQ(relative.polarity, device.empty() ? 1 : -1);
        if (device.empty()) {
            for (const resp::ResponseRow& row : relative.table) {
                if (row.frequencyHz < 20 || row.frequencyHz > 18000) continue;
                EXPECT_NEAR(row.magnitudeDb, 0, 0.01) << row.frequencyHz;
                EXPECT_NEAR(row.phaseDeg, 0, 0.5) << row.frequencyHz;
            }
        }
    }
    std::string why;
    EXPECT_FALSE(resp::ParseDut("channel=middle", kRate, &why));
    EXPECT_FALSE(resp::ParseDut("channel=left,delay=1,channel=right", kRate, &why));
}

// A long delay (a sound card's buffers): the span analysed starts as many
// whole samples late as the first marker says, less 1024, and the delay
// measured in it adds to them.
TEST(SweepRun, LongDelaysAreMeasuredFromALaterSpan) {
    for (const auto& [delay, card] : {std::pair{20000.7, false}, std::pair{61234.25, true}}) {
        SCOPED_TRACE(delay);
        const RunOutcome run = MeasureRun("delay=" + std::to_string(delay) + ",noise=-100", -1, card);
        ASSERT_EQ(run.why, "");
        EXPECT_GT(run.clock.skipped, size_t(delay) - 1100);
        EXPECT_NEAR(double(run.clock.skipped) + run.result.delaySamples, delay, 0.05);
        EXPECT_NEAR(std::abs(run.result.Response(1000)), 1, 1e-3);
    }
    // Beyond two seconds (and within the first marker's search) even a sound card's run gives up.
    EXPECT_NE(MeasureRun("delay=89500", -1, true).why.find("is longer than the capture allows"), std::string::npos);
}

TEST(SweepRun, TellsMissingMarkersAndTooLongADelay) {
    // Silence, and noise alone.
    const resp::RunLayout layout(262144, kRate);
    resp::ClockReading clock;
    EXPECT_TRUE(resp::SweepSpan(std::vector<double>(layout.Frames(), 0.0), layout, 0.25, clock).empty());
    EXPECT_NE(clock.why.find("no sweep found"), std::string::npos) << clock.why;
    EXPECT_NE(MeasureRun("gain=-200,noise=-40").why.find("no sweep found"), std::string::npos);
    EXPECT_NE(MeasureRun("delay=30000").why.find("is longer than the capture allows"), std::string::npos);
    // Clocks far apart, or a block lost between the markers: the second
    // marker is not where it could be (the engine's counters tell the lost
    // block first, where they see it).
    EXPECT_NE(MeasureRun("ppm=3000").why.find("second timing marker was not found"), std::string::npos);
    EXPECT_NE(MeasureRun("drop=100000").why.find("second timing marker was not found"), std::string::npos);
}

// The simulated engine faults: a lost input block brings the rest early, an
// output gap puts silence in and the rest late; each is counted.
TEST(SweepRun, SimulatedFaultsMoveTheStreamAndAreCounted) {
    std::string why;
    std::vector<double> ramp(20);
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = double(i + 1);
    struct Case {
        const char* chain;
        int counted;
        std::vector<std::pair<size_t, double>> samples;  // index, value after the chain
    };
    const Case cases[] = {
        {"drop=5:3", 1, {{4, 5}, {5, 9}, {16, 20}, {17, 0}}},
        // The second gap lies beyond the stream.
        {"gap=5:3,gap=100", 1, {{4, 5}, {5, 0}, {7, 0}, {8, 6}, {19, 17}}},
        // A skipped server cycle silences the input in place, uncounted.
        {"mute=5:3", 0, {{4, 5}, {5, 0}, {7, 0}, {8, 9}}},
    };
    for (const Case& c : cases) {
        auto dut = resp::ParseDut(c.chain, kRate, &why);
        ASSERT_TRUE(dut) << c.chain << ": " << why;
        std::vector<double> x = ramp;
        EXPECT_EQ(dut->Apply(x), c.counted) << c.chain;
        for (const auto& [i, value] : c.samples) EXPECT_EQ(x[i], value) << c.chain << " at " << i;
    }
    for (const char* bad : {"drop=1.5", "drop=-1", "gap=3:0", "gap=1:2:3", "mute=-2"})
        EXPECT_FALSE(resp::ParseDut(bad, kRate, &why)) << bad;
}

// Exact silence in the middle of sound is a dropout; the silences a sweep
// has of its own (before, after, a quiet input's rounding) are not.
TEST(SweepRun, DropoutsAreSilenceWithSoundOnBothSides) {
    constexpr double kLsb = 1.0 / 32768;
    auto sine = [](size_t n, double amplitude, double hz) {
        std::vector<double> x(n);
        for (size_t i = 0; i < n; ++i) x[i] = std::round(amplitude * std::sin(2 * M_PI * hz * double(i) / kRate) / kLsb) * kLsb;
        return x;
    };
    std::vector<double> x = sine(20000, 0.5, 20);
    EXPECT_FALSE(resp::FindDropout(x, kLsb)) << "a 20 Hz sine's slow zero crossings";
    std::fill(x.begin() + 9000, x.begin() + 10024, 0.0);
    auto d = resp::FindDropout(x, kLsb);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->frames, 1024u);
    EXPECT_GE(d->at, 9000u);  // the sine's own zero next to it may join the run
    EXPECT_LE(d->at, 9001u);
    // Shorter than kDropoutFrames: a sine's zero crossing at a low level.
    x = sine(20000, 0.5, 1000);
    std::fill(x.begin() + 5000, x.begin() + 5000 + resp::kDropoutFrames - 1, 0.0);
    EXPECT_FALSE(resp::FindDropout(x, kLsb));
    std::fill(x.begin() + 5000, x.begin() + 5000 + resp::kDropoutFrames, 0.0);
    EXPECT_TRUE(resp::FindDropout(x, kLsb));
    // Sound on one side only: a sweep starting or ending, the tail's silence.
    x = sine(20000, 0.5, 1000);
    std::fill(x.begin() + 12000, x.end(), 0.0);
    EXPECT_FALSE(resp::FindDropout(x, kLsb));
    std::fill(x.begin(), x.begin() + 3000, 0.0);
    EXPECT_FALSE(resp::FindDropout(x, kLsb));
    // A quiet input (-70 dBFS) whose rounding gives long runs of zeros.
    x = sine(20000, 3e-4, 20);
    EXPECT_FALSE(resp::FindDropout(x, kLsb));
    // In 8 bits the steps are coarser: a -40 dBFS sine rounds to zeros for
    // long stretches with sound about it that is a few steps at most.
    std::vector<double> coarse = sine(20000, 0.01, 20);
    for (double& v : coarse) v = std::round(v * 128) / 128;
    EXPECT_FALSE(resp::FindDropout(coarse, 1.0 / 128));
}

// A run whose input fell silent mid-sweep (a server that skipped cycles,
// with no counter to tell it) is spoiled, not measured.
TEST(SweepRun, AMutedStretchOfTheSweepIsFound) {
    const RunOutcome clean = MeasureRun("delay=10");
    ASSERT_EQ(clean.why, "");
    EXPECT_FALSE(resp::FindDropout(clean.span, 1.0 / 32768));
    const RunOutcome muted = MeasureRun("delay=10,mute=150000:1024");
    ASSERT_EQ(muted.why, "");
    const auto d = resp::FindDropout(muted.span, 1.0 / 32768);
    ASSERT_TRUE(d);
    // Put back on the output's time scale, the silence loses the 64 samples
    // at each end that the 128-tap interpolation reaches sound from.
    EXPECT_GE(d->frames, 1024u - 128u);
    EXPECT_LE(d->frames, 1024u);
}

}  // namespace
