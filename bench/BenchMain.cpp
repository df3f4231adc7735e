// Benchmark main: a QApplication on the offscreen platform exists for the
// whole run (fonts, painters and the scope form need one), then Google
// Benchmark runs what the command line selects. `--dump-images=DIR` writes
// the drawn images instead (see ImageDump.h).
#include <QApplication>
#include <benchmark/benchmark.h>

#include <cstring>

#include "support/AllocCounter.h"
#include "ImageDump.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    for (int i = 1; i < argc; ++i) {
        constexpr const char* kDump = "--dump-images=";
        if (std::strncmp(argv[i], kDump, std::strlen(kDump)) == 0)
            return DumpImages(QString::fromLocal8Bit(argv[i] + std::strlen(kDump))) ? 0 : 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::AddCustomContext(
        "allocs", alloccount::Counting()
                      ? "heap allocations per iteration on the measuring thread"
                      : "not counted in this build (a sanitizer owns malloc)");
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
