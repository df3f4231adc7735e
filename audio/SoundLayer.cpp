/*
 * Builds and checks PcmFormat values and gives SoundLayer the default bodies a back end may keep.
 * Both Make overloads derive blockAlign and avgBytesPerSec from rate, channels and sample width,
 * and the width overload goes through the SampleType one. IsEngineFormat checks those derived
 * figures again, and IsSupported narrows it to the classic form formats.
 */
#include "audio/SoundLayer.h"

#include <chrono>
#include <thread>

#include "audio/SampleRates.h"

PcmFormat PcmFormat::Make(uint32_t rate, int channels, int bits) {
    // A width with no integer sample type falls back to U8 here. The next lines then overwrite the
    // figures with the width's own, so IsEngineFormat refuses the result.
    PcmFormat f = Make(rate, channels, IntegerSampleOfWidth(bits).value_or(SampleType::U8));
    // A width without a sample type keeps its own figures (and is refused
    // by IsEngineFormat).
    f.bits = static_cast<uint16_t>(bits);
    // For example, 44100 Hz stereo 16 bits gives 2 * 16 / 8 = 4 bytes per frame and 44100 * 4 =
    // 176400 bytes per second.
    f.blockAlign = static_cast<uint16_t>(channels * bits / 8);
    f.avgBytesPerSec = rate * f.blockAlign;
    return f;
}

PcmFormat PcmFormat::Make(uint32_t rate, int channels, SampleType sample) {
    PcmFormat f;
    f.rate = rate;
    f.channels = static_cast<uint16_t>(channels);
    f.bits = static_cast<uint16_t>(SampleContainerBits(sample));
    f.blockAlign = static_cast<uint16_t>(channels * SampleBytes(sample));
    f.avgBytesPerSec = rate * f.blockAlign;
    f.sample = sample;
    return f;
}

PcmFormat PcmFormat::FromSelection(int rateIndex, int stereo, int sixteenBit) {
    return Make(rates::OfIndex(rateIndex), stereo == 0 ? 1 : 2, sixteenBit == 0 ? 8 : 16);
}

bool PcmFormat::IsSupported() const {
    const bool rateOk = rates::IsFormRate(rate);
    // The width and the sample type must agree, so 16 bits labelled U8 is refused.
    const bool classicSample = (bits == 8 && sample == SampleType::U8) || (bits == 16 && sample == SampleType::S16);
    return rateOk && classicSample && IsEngineFormat();
}

bool PcmFormat::IsEngineFormat() const {
    if (!rates::IsEngineRate(rate) || (channels != 1 && channels != 2)) return false;
    if (sample == SampleType::U8 && !rates::IsFormRate(rate)) return false;
    // A format built from a width without a sample type fails here, because its bits no longer
    // match the U8 container.
    return bits == SampleContainerBits(sample) && blockAlign == channels * SampleBytes(sample) &&
           avgBytesPerSec == rate * blockAlign;
}

QString PcmFormat::Describe() const {
    return QStringLiteral("%1 Hz %2 %3")
        .arg(rate)
        .arg(SampleName(sample), channels == 1 ? QStringLiteral("mono") : QStringLiteral("stereo"));
}

// Blocks the calling thread, which is the UI thread under this layer's threading rule.
void SoundLayer::Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The default back end has no device choice, so both names are ignored.
void SoundLayer::SetDevices(const QString&, const QString&) {}

OutputFile* SoundLayer::FinishOutput(QString* error) {
    if (error) *error = QStringLiteral("%1 writes no output file").arg(Name());
    return nullptr;
}

int64_t SoundLayer::NowMs() {
    using namespace std::chrono;
    // Uses the steady clock so that changes to the wall clock cannot move the time between restore
    // attempts.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
