// The analyzer window's spectrum: one windowed real transform of the largest
// size, with every bin converted to decibels as the view draws them, and the
// distortion figures taken from it.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "BenchScope.h"
#include "frequency/SpectrumAnalyzer.h"

namespace {

std::vector<double> TestTone(int n) {
    std::vector<double> x(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        x[size_t(i)] = 0.5 * std::sin(2 * M_PI * 997.0 * i / 44100.0) + 0.001 * std::sin(i * 1.7);
    return x;
}

// Arg: transform size. Window, transform, averaging and the dB of every bin.
void BM_SpectrumTransform(benchmark::State& state) {
    const int n = int(state.range(0));
    frequency::SpectrumAnalyzer a;
    a.Configure({.size = n, .window = frequency::WindowKind::BlackmanHarris,
                 .averaging = frequency::Averaging::Count, .averageCount = 4});
    const std::vector<double> x = TestTone(n);
    std::vector<double> db(static_cast<size_t>(n / 2 + 1));
    a.Process(x, 0.05);
    MeasureCounted(state, [&] {
        a.Process(x, 0.05);
        const auto p = a.Power();
        for (size_t k = 0; k < p.size(); ++k) db[k] = frequency::PowerDb(p[k]);
        benchmark::DoNotOptimize(db.data());
        benchmark::ClobberMemory();
    });
}
BENCHMARK(BM_SpectrumTransform)->Arg(8192)->Arg(65536)->Unit(benchmark::kMicrosecond);

void BM_DistortionFigures(benchmark::State& state) {
    const int n = int(state.range(0));
    frequency::SpectrumAnalyzer a;
    a.Configure({.size = n, .window = frequency::WindowKind::BlackmanHarris});
    a.Process(TestTone(n), 0.05);
    MeasureCounted(state, [&] {
        auto f = frequency::AnalyseDistortion(a.Power(), a.Window(), 44100);
        benchmark::DoNotOptimize(f);
    });
}
BENCHMARK(BM_DistortionFigures)->Arg(65536)->Unit(benchmark::kMicrosecond);

}  // namespace
