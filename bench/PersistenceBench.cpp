// The analyzer scope's persistence: one sweep added (its pixels marked and
// the image drawn again from the sweep numbers) on a 1000 x 500 plot at the
// default fade of 10 sweeps, a 1 kHz tone at 1 ms/div. Cores it costs =
// time per sweep x 20 sweeps a second; "allocs" must stay 0.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "analyzer/Persistence.h"
#include "support/AllocCounter.h"

namespace {

void BM_ScopePersistenceSweep(benchmark::State& state) {
    std::vector<float> trace(442);
    analyzer::ScopePlot p;
    p.width = 1000;
    p.height = 500;
    p.secondsPerDiv = 1e-3;
    p.rate = 44100;
    p.triggerOffsetFrames = 221;
    p.hasTrace = true;
    p.ch[0].unitsPerDiv = p.ch[1].unitsPerDiv = 0.2;
    p.ch[0].trace = p.ch[1].trace = trace;
    analyzer::Persistence pers;
    uint64_t serial = 0, frame = 0;
    auto next = [&] {
        for (float& v : trace) v = float(0.5 * std::sin(2 * M_PI * 1000.0 * double(frame++) / 44100));
    };
    next();
    pers.Follow(p, analyzer::Persistence::kFading, 10, ++serial);
    int64_t allocs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        next();
        state.ResumeTiming();
        alloccount::Window counting(allocs);
        pers.Follow(p, analyzer::Persistence::kFading, 10, ++serial);
    }
    state.counters["allocs"] = double(allocs) / double(state.iterations());
}
BENCHMARK(BM_ScopePersistenceSweep)->Unit(benchmark::kMicrosecond);

}  // namespace
