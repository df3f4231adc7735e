// The engine in the measuring formats on the virtual back end: block sizes,
// the monitor getting the captured bytes untouched, the form's block
// converted to 16 bits, NaN and infinities refused, clipping counted, and
// the server's resampling told.
#include <cmath>
#include <cstring>
#include <limits>

#include "EngineFixture.h"
#include "audio/SampleFormat.h"
#include "support/AllocCounter.h"

namespace {

class MeasuringFormats : public EngineFixture {
protected:
    // Opens the devices in `format` and starts the streams with the capture
    // cursor at 0.
    void StartIn(const PcmFormat& format) {
        ASSERT_EQ(engine->InitSoundDevices(), S_OK32);
        ASSERT_EQ(engine->ApplySoundFormat(format), S_OK32) << engine->ErrorText().toStdString();
        ASSERT_EQ(engine->CreateOutputBuffers(), S_OK32);
        ring()->PlaceCursor(0);
        ASSERT_EQ(engine->StartStreams(), S_OK32);
    }
    // One captured block, moved.
    void Move(const std::vector<uint8_t>& block) {
        ASSERT_TRUE(ring()->Feed(block.data(), block.size()));
        ASSERT_TRUE(engine->NotifyEvent().Take());
        ASSERT_EQ(engine->TransferBlock(), S_OK32) << engine->ErrorText().toStdString();
    }
    static std::vector<uint8_t> FloatBlock(size_t samples, const std::vector<float>& head) {
        std::vector<float> f(samples);
        for (size_t i = 0; i < samples; ++i)
            f[i] = i < head.size() ? head[i] : float(0.5 * std::sin(double(i) * 0.01));
        std::vector<uint8_t> b(samples * 4);
        std::memcpy(b.data(), f.data(), b.size());
        return b;
    }
};

}  // namespace

// A block lasts an eighth of a second in every measuring format, as the
// classic 44100 Hz ones do, so the tick and the views see blocks at the same
// pace.
TEST_F(MeasuringFormats, BlocksLastAnEighthOfASecond) {
    for (uint32_t rate : EngineRates()) {
        if (rate < 32000) continue;
        for (SampleType t : {SampleType::S16, SampleType::S24, SampleType::S24In32, SampleType::S32, SampleType::F32}) {
            for (int channels : {1, 2}) {
                const PcmFormat f = PcmFormat::Make(rate, channels, t);
                const uint32_t block = BlockBytesFor(f);
                EXPECT_EQ(block % f.blockAlign, 0u);
                EXPECT_NEAR(double(block) / f.avgBytesPerSec, 0.125, 1.0 / rate) << f.Describe().toStdString();
            }
        }
    }
    EXPECT_EQ(BlockBytesFor(PcmFormat::Make(192000, 2, SampleType::F32)), 192000u);
}

// 48000 Hz f32 stereo: the monitor plays the captured floats bit for bit
// (values above full scale and denormals included), the form's block gets
// them as 16-bit samples, and clipping is counted.
TEST_F(MeasuringFormats, FloatBlocksReachTheMonitorUntouchedAndTheFormAs16Bits) {
    const PcmFormat f = PcmFormat::Make(48000, 2, SampleType::F32);
    StartIn(f);
    const uint32_t B = engine->BlockBytes();
    ASSERT_EQ(B, 48000u);
    const float dn = std::numeric_limits<float>::denorm_min();
    const std::vector<uint8_t> block = FloatBlock(B / 4, {1.0f, -1.0f, 1.5f, -3.0f, dn, 0.5f / 32768});
    Move(block);
    EXPECT_EQ(monitor()->PlayOut(B), block);
    const int16_t want[] = {32767, -32768, 32767, -32768, 0, 1};
    for (size_t i = 0; i < std::size(want); ++i)
        EXPECT_EQ(int16_t(engine->Sink().m_rawBlock[2 * i] | engine->Sink().m_rawBlock[2 * i + 1] << 8), want[i]) << i;
    // The form's block holds the whole block as 16-bit samples (it has room
    // for more than the 3600 frames it shows).
    std::vector<int16_t> s16(B / 4);
    ConvertToS16(block.data(), s16.size(), SampleType::F32, s16.data());
    EXPECT_EQ(std::memcmp(engine->Sink().m_rawBlock, s16.data(), 2 * s16.size()), 0);
    EXPECT_EQ(engine->Counters().samplesClipped, 2u);
    EXPECT_EQ(engine->Counters().blocksRefused, 0u);
    EXPECT_TRUE(engine->InputRefusal().isEmpty());
}

// NaN or infinity in a captured block: the block moves on as silence (to
// the monitor, the observers and the form), counted, with the reason; the
// next good block passes again.
TEST_F(MeasuringFormats, NotFiniteSamplesAreRefusedAtTheInput) {
    struct Observer : BlockObserver {
        std::vector<std::vector<uint8_t>> seen;
        void OnBlock(const uint8_t* data, uint32_t bytes, const PcmFormat&) override { seen.emplace_back(data, data + bytes); }
    } observer;
    engine->AddBlockObserver(&observer);
    StartIn(PcmFormat::Make(96000, 1, SampleType::F32));
    const uint32_t B = engine->BlockBytes();
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const std::vector<uint8_t> withNan = FloatBlock(B / 4, {0.25f, nan}), withInf = FloatBlock(B / 4, {-inf}),
                               good = FloatBlock(B / 4, {0.25f});
    Move(withNan);
    EXPECT_EQ(engine->InputRefusal().toStdString(), "The input was refused: it holds samples that are not numbers (NaN)");
    Move(withInf);
    EXPECT_EQ(engine->InputRefusal().toStdString(), "The input was refused: it holds infinite samples");
    EXPECT_TRUE(All(engine->Sink().m_rawBlock, BlockSink::kRawBlockBytes, 0)) << "the form shows silence";
    Move(good);
    EXPECT_EQ(engine->Counters().blocksRefused, 2u);
    ASSERT_EQ(observer.seen.size(), 3u);
    EXPECT_EQ(observer.seen[0], std::vector<uint8_t>(B, 0));
    EXPECT_EQ(observer.seen[1], std::vector<uint8_t>(B, 0));
    EXPECT_EQ(observer.seen[2], good);
    EXPECT_EQ(monitor()->PlayOut(2 * B), std::vector<uint8_t>(2 * B, 0));
    EXPECT_EQ(monitor()->PlayOut(B), good);
    engine->RemoveBlockObserver(&observer);
}

// The server's resampling is told when the device runs at another rate than
// the stream, and not when the rates agree or the device's is unknown.
TEST_F(MeasuringFormats, ResamplingByTheServerIsTold) {
    struct Case {
        uint32_t device, stream;
        bool resampled;
    };
    for (const Case& c : {Case{48000, 44100, true}, Case{48000, 48000, false}, Case{0, 44100, false},
                          Case{44100, 192000, true}}) {
        Reset();
        sound->deviceFormat = c.device ? PcmFormat::Make(c.device, 2, SampleType::F32) : PcmFormat{};
        ASSERT_EQ(engine->InitSoundDevices(), S_OK32);
        ASSERT_EQ(engine->ApplySoundFormat(PcmFormat::Make(c.stream, 2, SampleType::S16)), S_OK32);
        EXPECT_EQ(engine->InputDeviceFormat().rate, c.device);
        EXPECT_EQ(engine->ResampledByServer(), c.resampled) << c.device << " " << c.stream;
        // Still told after the devices are let go (for the run's statistics).
        engine->ReleaseSoundDevices();
        EXPECT_EQ(engine->ResampledByServer(), c.resampled) << c.device << " " << c.stream;
    }
}

// The classic formats pass as before: the form's block is the captured
// bytes themselves (8-bit stays 8-bit) and nothing is checked.
TEST_F(MeasuringFormats, ClassicFormatsPassAsTheyAre) {
    StartIn(PcmFormat::Make(22050, 1, 8));
    const std::vector<uint8_t> block = Pattern(engine->BlockBytes(), 0);
    Move(block);
    EXPECT_EQ(std::memcmp(engine->Sink().m_rawBlock, block.data(), block.size()), 0);
    EXPECT_EQ(engine->Counters().samplesClipped, 0u);
}

// A 192000 Hz f32 stereo wake moves its block without allocating.
TEST_F(MeasuringFormats, TransferAllocatesNothing) {
    sound->recordCalls = false;
    StartIn(PcmFormat::Make(192000, 2, SampleType::F32));
    const uint32_t B = engine->BlockBytes();
    const std::vector<uint8_t> block = FloatBlock(B / 4, {});
    Move(block);
    int64_t allocs = 0;
    for (int k = 0; k < 4; ++k) {
        ASSERT_TRUE(ring()->Feed(block.data(), block.size()));
        ASSERT_TRUE(engine->NotifyEvent().Take());
        alloccount::Window w(allocs);
        ASSERT_EQ(engine->TransferBlock(), S_OK32);
    }
    EXPECT_EQ(allocs, 0);
    EXPECT_EQ(engine->Counters().blocksTransferred, 5u);
}
