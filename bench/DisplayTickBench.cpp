// The display tick as the program runs it, on two 360 x 100 pane images, and
// each of its steps alone. Every figure carries "allocs": heap allocations per
// iteration, counted after two warm-up ticks have filled Qt's font and glyph
// caches.
#include <benchmark/benchmark.h>

#include <QPainter>

#include "BenchScope.h"
#include "frequency/Spectrum.h"
#include "scope/VantorView.h"
#include "timedomain/SignalAnalysis.h"

namespace {

void WarmUp(ImageScope& s) {
    for (int i = 0; i < 2; ++i) s.OnDisplayTick();
}

bool TickDrew(benchmark::State& state, ImageScope& s) {
    if (!s.m_model.m_time.m_triggerFound) {
        state.SkipWithError("the trigger was not found: the tick drew a waiting pane");
        return false;
    }
    if (InkPixels(s.Image(ctl::TimePane)) == 0 || InkPixels(s.Image(ctl::FreqPane)) == 0) {
        state.SkipWithError("a pane image stayed white");
        return false;
    }
    return true;
}

// Arg 0: the running defaults (axis values drawn, no cursor readouts);
// arg 1: every cursor moved, so all ten cursor readouts are drawn as well.
void BM_DisplayTick(benchmark::State& state) {
    ImageScope s;
    s.SetRunning();
    if (state.range(0) == 1) s.ShowAllReadouts();
    WarmUp(s);
    if (!TickDrew(state, s)) return;
    MeasureCounted(state, [&] { s.OnDisplayTick(); });
}
BENCHMARK(BM_DisplayTick)->ArgName("readouts")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The same tick through the scope form itself: its panes are layers as large
// as the form, cleared and begun on every drawing.
void BM_DisplayTickScopeForm(benchmark::State& state) {
    CVantorView view;
    SetRunning(view.State());
    for (int i = 0; i < 2; ++i) view.State().OnDisplayTick();
    if (!view.Model().m_time.m_triggerFound) {
        state.SkipWithError("the trigger was not found");
        return;
    }
    MeasureCounted(state, [&] { view.State().OnDisplayTick(); });
}
BENCHMARK(BM_DisplayTickScopeForm)->Unit(benchmark::kMicrosecond);

// ---- The steps alone ----------------------------------------------------------

void BM_TickConvertBlock(benchmark::State& state) {
    ImageScope s;
    s.SetRunning();
    MeasureCounted(state, [&] {
        s.ConvertBlock();
        benchmark::DoNotOptimize(s.m_model.m_left);
        benchmark::ClobberMemory();
    });
}
BENCHMARK(BM_TickConvertBlock)->Unit(benchmark::kMicrosecond);

// The trigger search over the running scope's converted block at `level`;
// skips with `error` where whether it found a crossing is not `crosses`.
void FindTriggerAt(benchmark::State& state, int level, bool crosses, const char* error) {
    ImageScope s;
    s.SetRunning();
    s.ConvertBlock();
    int64_t allocs = 0;
    int found = !crosses;
    {
        alloccount::Window w(allocs);
        for (auto _ : state) {
            // The result goes through the read-only DoNotOptimize: g++ 12 can
            // lose a write made through its read-write form.
            const int r = timedomain::FindTrigger(s.m_model.m_left, level).has_value();
            benchmark::DoNotOptimize(r);
            found = r;
        }
    }
    if (found != int(crosses)) state.SkipWithError(error);
    ReportAllocs(state, allocs);
}

// At the running scope's trigger level, 0.
void BM_TickFindTrigger(benchmark::State& state) {
    FindTriggerAt(state, 0, true, "no trigger in the test signal");
}
BENCHMARK(BM_TickFindTrigger)->Unit(benchmark::kMicrosecond);

// Worst case of the search: no crossing, all 3000 positions are looked at.
void BM_TickFindTriggerNone(benchmark::State& state) {
    FindTriggerAt(state, 30000, false, "the level was crossed");
}
BENCHMARK(BM_TickFindTriggerNone)->Unit(benchmark::kMicrosecond);

void BM_TickApplyCoupling(benchmark::State& state) {
    ImageScope s;
    s.SetRunning();
    s.ConvertBlock();
    s.m_model.m_acCoupling = 1;  // the coupled copy of the shown array
    MeasureCounted(state, [&] {
        s.m_model.ApplyCoupling();
        benchmark::ClobberMemory();
    });
}
BENCHMARK(BM_TickApplyCoupling)->Unit(benchmark::kMicrosecond);

void BM_TickComputeSpectrum(benchmark::State& state) {
    ImageScope s;
    s.SetRunning();
    s.ConvertBlock();
    MeasureCounted(state, [&] {
        frequency::ComputeSpectrum(std::span(s.m_model.m_left).first<frequency::kSpectrumSize>(), s.m_model.m_spectrum);
        benchmark::DoNotOptimize(s.m_model.m_spectrum);
        benchmark::ClobberMemory();
    });
}
BENCHMARK(BM_TickComputeSpectrum)->Unit(benchmark::kMicrosecond);

// Opening a pane, filling it white and closing it: what the tick spends on a
// pane besides its renderer.
void BM_TickOpenFillClosePane(benchmark::State& state) {
    ImageScope s;
    s.SetRunning();
    WarmUp(s);
    MeasureCounted(state, [&] {
        PaneSurface* dc = s.OpenPane(ctl::TimePane);
        dc->FillRect(0, 0, s.m_model.m_signal.m_paneExtentX, s.m_model.m_signal.m_paneExtentY, Rgb{255, 255, 255});
        s.ClosePane(dc);
    });
}
BENCHMARK(BM_TickOpenFillClosePane)->Unit(benchmark::kMicrosecond);

// A renderer alone on an open pane (the image is not cleared in between:
// drawing costs the same on any background).
template <bool kTime>
void BM_TickDrawPane(benchmark::State& state) {
    ImageScope s;
    s.SetRunning();
    if (state.range(0) == 1) s.ShowAllReadouts();
    WarmUp(s);
    PaneSurface* dc = s.OpenPane(kTime ? ctl::TimePane : ctl::FreqPane);
    int64_t allocs = 0;
    {
        alloccount::Window w(allocs);
        for (auto _ : state) {
            if (kTime)
                timedomain::DrawTimePane(*dc, 0, 0, s.m_model.TimeView(),
                                         std::span(s.m_model.ShownSamples(), ScopeState::kSampleCount));
            else
                frequency::DrawFrequencyPane(*dc, 0, 0, s.m_model.FreqView(), s.m_model.m_spectrum);
        }
    }
    s.ClosePane(dc);
    ReportAllocs(state, allocs);
}
BENCHMARK(BM_TickDrawPane<true>)->Name("BM_TickDrawTimePane")->ArgName("readouts")->Arg(0)->Arg(1)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TickDrawPane<false>)->Name("BM_TickDrawFrequencyPane")->ArgName("readouts")->Arg(0)->Arg(1)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
