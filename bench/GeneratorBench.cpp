// The signal generator filling one engine block (44100 Hz 16-bit stereo:
// 5512 frames) per iteration, for every kind. Shown: the time per frame
// ("s_per_frame", in ns), the share of one core it takes to keep up with
// 44100 Hz ("core", the target is at most 0.005) and the heap allocations
// per block ("allocs", which must be 0).
#include <benchmark/benchmark.h>

#include <vector>

#include "BenchScope.h"
#include "generator/Generator.h"

namespace {

constexpr size_t kFrames = 5512;
constexpr double kRate = 44100;

void BM_Generate(benchmark::State& state) {
    const auto kind = static_cast<gen::Kind>(state.range(0));
    gen::Settings s;
    s.kind = kind;
    s.frequency = 997;
    s.frequency2 = 20000;
    s.levelDb = -20;
    s.scaleToLevel = true;
    s.sweepSeconds = 3600;  // runs for the whole measurement
    s.tones = {{100, -26}, {1000, -26}, {10000, -30}};
    s.bandLimited = state.range(1) == 1;
    s.dither = state.range(2) == 1;
    if (kind == gen::Kind::Burst) s.burstHann = true;
    gen::Generator g;
    if (const std::string why = g.Configure(s, kRate); !why.empty()) {
        state.SkipWithError(why.c_str());
        return;
    }
    g.Start();
    std::vector<uint8_t> block(kFrames * 4);
    g.Write(block.data(), kFrames, 2, gen::SampleFormat::S16);  // past the start ramp
    MeasureCounted(state, [&] {
        g.Write(block.data(), kFrames, 2, gen::SampleFormat::S16);
        benchmark::DoNotOptimize(block.data());
        benchmark::ClobberMemory();
    });
    if (!g.Active()) state.SkipWithError("the generator stopped during the measurement");
    state.SetLabel(std::string(gen::KindName(kind)) + (s.bandLimited ? " band-limited" : "") +
                   (s.dither ? " dithered" : ""));
    state.counters["s_per_frame"] = benchmark::Counter(double(kFrames),
                                                        benchmark::Counter::kIsIterationInvariantRate |
                                                            benchmark::Counter::kInvert);
    state.counters["core"] = benchmark::Counter(double(kFrames) / kRate,
                                                benchmark::Counter::kIsIterationInvariantRate |
                                                    benchmark::Counter::kInvert);
}

void Kinds(benchmark::internal::Benchmark* b) {
    b->ArgNames({"kind", "bandlimited", "dither"});
    for (int k = int(gen::Kind::Sine); k <= int(gen::Kind::Silence); ++k) b->Args({k, 0, 0});
    b->Args({int(gen::Kind::Square), 1, 0});
    b->Args({int(gen::Kind::Sine), 0, 1});
}
BENCHMARK(BM_Generate)->Apply(Kinds)->Unit(benchmark::kMicrosecond);

}  // namespace
