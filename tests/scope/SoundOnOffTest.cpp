// Sound On/Off: the scope's button silences and resumes the monitor, only
// once acquisition has started.
#include <gtest/gtest.h>

#include "audio/Engine.h"
#include "audio/VirtualSound.h"
#include "support/TestScope.h"

namespace {

// The engine is brought up to the point where output buffers exist but no stream has started, so
// this first press finds m_started clear: playback stays on and the sound log holds no
// "out1.Stop".
TEST(SoundOnOff, StopsAndPlaysTheMonitorOnlyAfterStart) {
    auto sound = std::make_shared<VirtualSound>();
    auto engine = std::make_shared<DuplexEngine>(sound);
    TestScope scope{engine};
    ASSERT_TRUE(engine->NotifyEvent().Create());
    ASSERT_EQ(engine->InitSoundDevices(), S_OK32);
    ASSERT_EQ(scope.ApplySelectedFormat(), S_OK32);
    ASSERT_EQ(engine->CreateOutputBuffers(), S_OK32);
    VirtualOutputBuffer* monitor = sound->output(0);

    scope.OnSoundOnOff();  // before the first Start press: nothing
    EXPECT_EQ(scope.m_model.m_playbackOn, 1);
    EXPECT_EQ(sound->IndexOf("out1.Stop"), -1);

    // With the started flag set and the streams running, the next two presses turn playback off
    // and back on. Through both presses the capture stays started, and the second output logs
    // neither Stop nor Play.
    scope.m_model.m_started = 1;
    ASSERT_EQ(engine->StartStreams(), S_OK32);
    scope.OnSoundOnOff();
    EXPECT_EQ(scope.m_model.m_playbackOn, 0);
    EXPECT_FALSE(monitor->playing());
    EXPECT_TRUE(sound->capture()->started());
    scope.OnSoundOnOff();
    EXPECT_EQ(scope.m_model.m_playbackOn, 1);
    EXPECT_TRUE(monitor->playing());
    EXPECT_EQ(sound->Count("out2.Stop") + sound->Count("out2.Play"), 0);
    engine->ReleaseSoundDevices();
}

}  // namespace
