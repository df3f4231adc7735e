// One TransferBlock of the largest block (44100 Hz 16-bit stereo: 22048
// bytes) on the virtual back end: capture ring -> staging ring -> m_rawBlock
// and the monitor ring.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "BenchScope.h"
#include "audio/Engine.h"
#include "audio/VirtualSound.h"

namespace {

// Arg 0: the virtual layer keeps no call log (the engine's own cost);
// arg 1: it records every call as the tests use it (each record is a string).
void BM_TransferBlock(benchmark::State& state) {
    auto sound = std::make_shared<VirtualSound>();
    sound->recordCalls = state.range(0) == 1;
    auto engine = std::make_shared<DuplexEngine>(sound);
    bool ready = engine->NotifyEvent().Create() && engine->InitSoundDevices() == S_OK32 &&
                 engine->ApplySoundFormat(PcmFormat::Make(44100, 2, 16)) == S_OK32 &&
                 engine->CreateOutputBuffers() == S_OK32;
    if (ready) ready = engine->StartStreams() == S_OK32;
    if (!ready || engine->BlockBytes() != 22048) {
        state.SkipWithError("the virtual engine did not start in 44100 Hz 16-bit stereo");
        return;
    }
    // A captured signal in the whole ring, so every block carries data.
    std::unique_ptr<uint8_t[]> signal(new uint8_t[sound->capture()->size()]);
    for (uint32_t i = 0; i < sound->capture()->size(); ++i) signal[i] = uint8_t(i * 7 + 3);
    sound->capture()->Feed(signal.get(), 22048);
    engine->TransferBlock();
    sound->calls.clear();

    int64_t allocs = 0;
    HRESULT32 hr = S_OK32;
    {
        alloccount::Window w(allocs);
        uint32_t at = 22048;  // the first block was fed above
        const uint32_t ring = sound->capture()->size();
        for (auto _ : state) {
            // One block captured per wake (not timed), as the device would.
            state.PauseTiming();
            sound->capture()->Feed(signal.get() + at, 22048);
            at = (at + 22048) % ring;
            state.ResumeTiming();
            hr |= engine->TransferBlock();
            benchmark::ClobberMemory();
        }
    }
    if (hr != S_OK32 || engine->Counters().blocksTransferred != uint64_t(state.iterations()) + 1)
        state.SkipWithError("a transfer failed or did not move its block");
    const uint32_t ring = engine->CaptureBufferBytes();
    if (std::memcmp(engine->Sink().m_rawBlock, signal.get() + (engine->CaptureReadOffset() + ring - 22048) % ring, 22048) != 0)
        state.SkipWithError("m_rawBlock does not hold the last block");
    state.SetBytesProcessed(int64_t(state.iterations()) * 22048);
    ReportAllocs(state, allocs);
    engine->ReleaseSoundDevices();
}
BENCHMARK(BM_TransferBlock)->ArgName("callLog")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {

// One TransferBlock at 192000 Hz f32 stereo (192000-byte blocks, an eighth
// of a second): the copy through the rings, the check of every float
// (clipping, NaN) and the form's block converted to 16 bits. "core" is the
// share of one core this costs in real time (eight blocks a second).
void BM_TransferBlockMeasuring(benchmark::State& state) {
    auto sound = std::make_shared<VirtualSound>();
    sound->recordCalls = false;
    auto engine = std::make_shared<DuplexEngine>(sound);
    const PcmFormat format = PcmFormat::Make(192000, 2, SampleType::F32);
    bool ready = engine->NotifyEvent().Create() && engine->InitSoundDevices() == S_OK32 &&
                 engine->ApplySoundFormat(format) == S_OK32 && engine->CreateOutputBuffers() == S_OK32;
    if (ready) ready = engine->StartStreams() == S_OK32;
    const uint32_t B = engine->BlockBytes();
    if (!ready || B != 192000) {
        state.SkipWithError("the virtual engine did not start in 192000 Hz f32 stereo");
        return;
    }
    const uint32_t ring = sound->capture()->size();
    std::vector<float> samples(ring / 4);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = float(0.7 * std::sin(double(i) * 0.013));
    const auto* signal = reinterpret_cast<const uint8_t*>(samples.data());
    sound->capture()->Feed(signal, B);
    engine->TransferBlock();

    int64_t allocs = 0;
    HRESULT32 hr = S_OK32;
    {
        alloccount::Window w(allocs);
        uint32_t at = B;
        for (auto _ : state) {
            state.PauseTiming();
            sound->capture()->Feed(signal + at, B);
            at = (at + B) % ring;
            state.ResumeTiming();
            hr |= engine->TransferBlock();
            benchmark::ClobberMemory();
        }
    }
    if (hr != S_OK32 || engine->Counters().blocksTransferred != uint64_t(state.iterations()) + 1)
        state.SkipWithError("a transfer failed or did not move its block");
    state.SetBytesProcessed(int64_t(state.iterations()) * B);
    ReportAllocs(state, allocs);
    // Real-time share: a block every 1/8 s.
    state.counters["core"] = benchmark::Counter(double(state.iterations()) / 8.0,
                                                benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    engine->ReleaseSoundDevices();
}
BENCHMARK(BM_TransferBlockMeasuring)->Unit(benchmark::kMicrosecond);

}  // namespace
