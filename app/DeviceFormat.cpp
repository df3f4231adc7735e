/*
 * Both functions return an optional format and, on refusal, fill `why`. DeviceOwnFormat opens a
 * temporary engine's devices only long enough to run NativeFormat on it.
 */
#include "app/DeviceFormat.h"

#include "audio/Engine.h"
#include "audio/FormatRequest.h"
#include "audio/WavConvert.h"

std::optional<PcmFormat> NativeFormat(const DuplexEngine& engine, const SoundFileInfo* input, QString* why) {
    if (input) {
        if (std::optional<PcmFormat> own = FileEngineFormat(*input)) return own;
        *why = QStringLiteral("the input file's format is not one the engine runs (rates %1; one or two channels)")
                   .arg(EngineRateList());
        return std::nullopt;
    }
    const PcmFormat device = engine.InputDeviceFormat();
    // A zero rate means the engine has no device format to give, so none is guessed.
    if (device.rate == 0) {
        *why = QStringLiteral("the sound server did not tell the input device's format");
        return std::nullopt;
    }
    PcmFormat f = device;
    // Only the sample type changes: a 48000 Hz stereo U8 device becomes 48000 Hz stereo S16, and
    // that widened format is what gets checked.
    if (f.sample == SampleType::U8) f = PcmFormat::Make(f.rate, f.channels, SampleType::S16);
    if (!f.IsEngineFormat()) {
        *why = QStringLiteral("the input device runs at %1 Hz, which the engine does not take (%2)")
                   .arg(device.rate)
                   .arg(EngineRateList());
        return std::nullopt;
    }
    return f;
}

std::optional<PcmFormat> DeviceOwnFormat(const std::shared_ptr<SoundLayer>& layer, QString* why) {
    DuplexEngine engine(layer);
    if (engine.InitSoundDevices() < 0) {
        *why = QStringLiteral("the sound devices could not be opened: %1").arg(engine.ErrorText());
        // Released on failure as well as on success, so the temporary engine keeps no device open.
        engine.ReleaseSoundDevices();
        return std::nullopt;
    }
    std::optional<PcmFormat> own = NativeFormat(engine, nullptr, why);
    engine.ReleaseSoundDevices();
    return own;
}
