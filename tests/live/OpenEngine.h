// Opening an engine on the sound server as the form's Set Format does.
#pragma once

#include <gtest/gtest.h>

#include "audio/Engine.h"

// Opens the devices, applies `format` and makes the output rings; each step
// must succeed (the engine's error text says why not).
inline void OpenEngine(DuplexEngine& engine, const PcmFormat& format) {
    ASSERT_EQ(engine.InitSoundDevices(), S_OK32) << engine.ErrorText().toStdString();
    ASSERT_EQ(engine.ApplySoundFormat(format), S_OK32) << engine.ErrorText().toStdString();
    ASSERT_EQ(engine.CreateOutputBuffers(), S_OK32) << engine.ErrorText().toStdString();
}
