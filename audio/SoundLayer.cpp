#include "audio/SoundLayer.h"

#include <chrono>
#include <thread>

#include "audio/PulseSound.h"
#include "audio/SampleRates.h"

PcmFormat PcmFormat::Make(uint32_t rate, int channels, int bits) {
    PcmFormat f;
    f.rate = rate;
    f.channels = static_cast<uint16_t>(channels);
    f.bits = static_cast<uint16_t>(bits);
    f.blockAlign = static_cast<uint16_t>(channels * bits / 8);
    f.avgBytesPerSec = rate * f.blockAlign;
    return f;
}

PcmFormat PcmFormat::FromSelection(int rateIndex, int stereo, int sixteenBit) {
    return Make(rates::OfIndex(rateIndex), stereo == 0 ? 1 : 2, sixteenBit == 0 ? 8 : 16);
}

bool PcmFormat::IsSupported() const {
    const bool rateOk = rates::IsEngineRate(rate);
    const bool channelsOk = channels == 1 || channels == 2;
    const bool bitsOk = bits == 8 || bits == 16;
    return rateOk && channelsOk && bitsOk && blockAlign == channels * bits / 8 &&
           avgBytesPerSec == rate * blockAlign;
}

void SoundLayer::Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void SoundLayer::SetDevices(const QString&, const QString&) {}

OutputFile* SoundLayer::FinishOutput(QString* error) {
    if (error) *error = QStringLiteral("%1 writes no output file").arg(Name());
    return nullptr;
}

int64_t SoundLayer::NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::shared_ptr<SoundLayer> MakeDefaultSoundLayer() { return std::make_shared<PulseSound>(); }
