// The sweep the response tests play: a log sweep from kSweepFromHz to 20 kHz
// made by the generator, faded in and out.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "generator/Generator.h"
#include "response/SweepAnalysis.h"
#include "response/SweepRun.h"

inline constexpr double kSweepFromHz = 20;

struct TestSweep {
    gen::LogSweepPlan plan;
    std::vector<double> samples;
};

// About `frames` samples at `rate` and `levelDb` dBFS, faded over `fadeOctaves`.
inline TestSweep MakeTestSweep(double rate, double levelDb, double frames, double fadeOctaves) {
    gen::Settings s;
    s.kind = gen::Kind::LogSweep;
    s.frequency = kSweepFromHz;
    s.frequency2 = 20000;
    s.levelDb = levelDb;
    s.sweepSeconds = frames / rate;
    gen::Generator g;
    EXPECT_EQ(g.Configure(s, rate), "");
    TestSweep sweep{gen::PlanLogSweep(s.frequency, s.frequency2, s.sweepSeconds, rate), {}};
    sweep.samples.resize(sweep.plan.frames);
    g.Start();
    g.RenderMono(sweep.samples.data(), sweep.samples.size());
    resp::FadeSweep(sweep.samples, sweep.plan, fadeOctaves);
    return sweep;
}
