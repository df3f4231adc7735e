// One TransferBlock of the largest block (44100 Hz 16-bit stereo: 22048
// bytes) on the virtual back end: capture ring -> staging ring -> m_rawBlock
// and the monitor ring.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "BenchScope.h"
#include "audio/Engine.h"
#include "audio/VirtualSound.h"

namespace {

// Arg 0: the virtual layer keeps no call log (the engine's own cost);
// arg 1: it records every call as the tests use it (each record is a string).
void BM_TransferBlock(benchmark::State& state) {
    auto sound = std::make_shared<VirtualSound>();
    sound->recordCalls = state.range(0) == 1;
    InstallSoundLayer(sound);
    ScopeState scope;
    scope.m_rateIndex = 2;
    scope.m_stereo = 1;
    scope.m_sixteenBit = 1;
    bool ready = scope.m_notifyEvent.Create() && scope.InitSoundDevices() == S_OK32 &&
                 scope.ApplySoundFormat() == S_OK32 && scope.CreateOutputBuffers() == S_OK32;
    if (ready) {
        scope.m_started = 1;
        scope.m_streamsStarted = 1;
        ready = scope.StartStreams() == S_OK32;
    }
    if (!ready || g_blockBytes != 22048) {
        state.SkipWithError("the virtual engine did not start in 44100 Hz 16-bit stereo");
        scope.ReleaseSoundDevices();
        InstallSoundLayer(nullptr);
        return;
    }
    // A captured signal in the whole ring, so every block carries data.
    std::unique_ptr<uint8_t[]> signal(new uint8_t[sound->capture()->size()]);
    for (uint32_t i = 0; i < sound->capture()->size(); ++i) signal[i] = uint8_t(i * 7 + 3);
    sound->capture()->Feed(signal.get(), sound->capture()->size());
    scope.TransferBlock();
    sound->calls.clear();

    int64_t allocs = 0;
    HRESULT32 hr = S_OK32;
    {
        alloccount::Window w(allocs);
        for (auto _ : state) {
            hr |= scope.TransferBlock();
            benchmark::ClobberMemory();
        }
    }
    if (hr != S_OK32) state.SkipWithError("a transfer failed");
    if (std::memcmp(scope.m_rawBlock, signal.get() + (g_captureReadOffset + g_captureBufferBytes - 22048) % g_captureBufferBytes, 22048) != 0)
        state.SkipWithError("m_rawBlock does not hold the last block");
    state.SetBytesProcessed(int64_t(state.iterations()) * 22048);
    ReportAllocs(state, allocs);
    scope.ReleaseSoundDevices();
    InstallSoundLayer(nullptr);
}
BENCHMARK(BM_TransferBlock)->ArgName("callLog")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
