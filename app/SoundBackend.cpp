/*
 * Each call makes a new PulseSound, handed out as a shared pointer.
 */
#include "app/SoundBackend.h"

#include "audio/PulseSound.h"

std::shared_ptr<SoundLayer> MakeDefaultSoundLayer() { return std::make_shared<PulseSound>(); }
