// The text form of an engine format, as the command line takes it:
// RATE,SAMPLE,CHANNELS (e.g. 44100,16,2 or 48000,f32,2) or "native" for the
// format the sound server runs the device at.
#pragma once

#include <QString>

#include "audio/SoundLayer.h"

struct FormatRequest {
    bool native = false;  // the device's own format, read from the server when the devices open
    PcmFormat format;     // the format given (when not native)
};

// Reads `text`; false with the reason in `why`, which names the choices.
// RATE is one of EngineRates; SAMPLE is 8 or 16 (the classic widths) or one
// of u8, s16, s24, s24-32, s32, f32; CHANNELS is 1 or 2. 8-bit samples run
// only at the classic rates (11025, 22050, 44100 Hz).
bool ParseFormatChoice(const QString& text, FormatRequest& choice, QString* why);

// The rates as a list for messages: "11025, 22050, ... or 192000".
QString EngineRateList();
