// The whole analysis of one synchronized log sweep (20 Hz to 20 kHz at
// 44100 Hz) through the simulated device: deconvolution, the harmonic
// responses H2..H9, the response, delay, polarity and the 1/24-octave table.
// Preparing for the sweep (its transform and inverse, once per sweep) is
// outside the timing. Argument: log2 of the sweep's length (18, 20); shown
// in ms per analysis on one core (targets: 25 ms for 2^18, 120 ms for 2^20).
#include <benchmark/benchmark.h>

#include <vector>

#include "generator/Generator.h"
#include "response/Dut.h"
#include "response/SweepAnalysis.h"

namespace {

constexpr double kRate = 44100;

void BM_SweepAnalysis(benchmark::State& state) {
    const double frames = double(int64_t(1) << state.range(0));
    gen::Settings s;
    s.kind = gen::Kind::LogSweep;
    s.frequency = 20;
    s.frequency2 = 20000;
    s.levelDb = -12;
    s.sweepSeconds = frames / kRate;
    gen::Generator g;
    if (const std::string why = g.Configure(s, kRate); !why.empty()) {
        state.SkipWithError(why.c_str());
        return;
    }
    const gen::LogSweepPlan plan = gen::PlanLogSweep(s.frequency, s.frequency2, s.sweepSeconds, kRate);
    std::vector<double> stimulus(plan.frames);
    g.Start();
    g.RenderMono(stimulus.data(), stimulus.size());
    std::vector<double> capture(stimulus.size() + 16384, 0.0);
    std::copy(stimulus.begin(), stimulus.end(), capture.begin());
    std::string why;
    const auto dut = resp::ParseDut("delay=123.37,highpass=40,peak=1000:2:6,a2=0.01,a3=0.003,noise=-100", kRate, &why);
    dut->Apply(capture, 3);
    resp::SweepAnalyzer analyzer;
    if (why = analyzer.Prepare(stimulus, plan, s.frequency, capture.size(), {}); !why.empty()) {
        state.SkipWithError(why.c_str());
        return;
    }
    resp::SweepResult result;
    for (auto _ : state) {
        why = analyzer.Analyze(capture, result);
        benchmark::DoNotOptimize(result.table.data());
    }
    if (!why.empty()) state.SkipWithError(why.c_str());
    state.SetLabel("2^" + std::to_string(state.range(0)) + " sweep, transform " +
                   std::to_string(analyzer.TransformSize()));
}
BENCHMARK(BM_SweepAnalysis)->Arg(18)->Arg(20)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// ---- The response window's redraw ---------------------------------------------
// Four measurements overlaid at 1/24-octave smoothing, the magnitude, phase
// and group delay page drawn into a window-sized image (1100 x 720 logical
// pixels at ratio 1), as a paint of the window does. The curves are made when
// a measurement arrives or the smoothing changes, not per frame; the cursor
// moves each frame. Target: 5 ms per frame.
#include <QImage>
#include <QPainter>

#include "app/ResponseWindow.h"
#include "platform/QPainterSurface.h"

namespace {

void BM_ResponseWindowRedraw(benchmark::State& state) {
    ResponseWindow window;
    const char* chains[] = {"delay=10,peak=1000:2:6,noise=-100", "delay=12,lowshelf=200:0.7:-4,noise=-100",
                            "delay=14,highpass=60,noise=-100", "delay=16,highshelf=4000:0.7:3,noise=-100"};
    for (const char* chain : chains) {
        resp::RunSettings s;
        s.chain = chain;
        resp::Measurement m;
        if (const std::string why = resp::RunSimulated(s, m); !why.empty()) {
            state.SkipWithError(why.c_str());
            return;
        }
        m.name = chain;
        window.AddMeasurement(std::move(m));
    }
    window.SetSmoothing(resp::Smoothing::Octave(24));
    window.ShowPage(static_cast<ResponseWindow::Page>(state.range(0)));
    QImage image(1100, 720, QImage::Format_RGB32);
    SurfaceCache cache;
    double cursor = 100;
    for (auto _ : state) {
        window.SetCursor(cursor);
        cursor = cursor > 10000 ? 100 : cursor * 1.01;
        QPainter painter(&image);
        QPainterSurface dc(painter, cache);
        window.DrawPage(dc, image.width(), image.height(), 1);
    }
    state.SetLabel("four overlays, 1/24 octave, page " + std::to_string(state.range(0)));
}
BENCHMARK(BM_ResponseWindowRedraw)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
