// The input's own format for --format native: an input file's, else the
// input device's as the sound server runs it (on PipeWire the graph's rate).
#pragma once

#include <QString>
#include <memory>
#include <optional>

#include "audio/SoundLayer.h"

class DuplexEngine;
struct SoundFileInfo;

// An input file's format, else the input device's that `engine` (its
// devices open) was told. None, with the reason, when it is not known or
// not one the engine runs; an 8-bit device is taken in 16 bits.
std::optional<PcmFormat> NativeFormat(const DuplexEngine& engine, const SoundFileInfo* input, QString* why);

// The input device's own format through `layer`: its devices are opened,
// the format read and the devices let go again, before a run that needs the
// format to set itself up (the response measurement). None, with the reason,
// as NativeFormat, or when the devices cannot be opened.
std::optional<PcmFormat> DeviceOwnFormat(const std::shared_ptr<SoundLayer>& layer, QString* why);
