// The sound card's back end the program uses when it is given no other one.
#pragma once

#include <memory>

#include "audio/SoundLayer.h"

// PulseAudio's client library, which also reaches PipeWire through
// pipewire-pulse.
std::shared_ptr<SoundLayer> MakeDefaultSoundLayer();
