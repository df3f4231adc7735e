// The device list's helpers and the watcher's hand-over to the UI thread
// (the live list over a real server is tested in tests/live).
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "audio/SoundDevices.h"

namespace {

using Kind = SoundDeviceInfo::Kind;

// Two inputs and two outputs; the third field marks the default of each kind, as the list text and
// DefaultDevice below show.
SoundDeviceList Sample() {
    return {
        {Kind::Input, "mic", "Built-in Microphone", false, false},
        {Kind::Input, "speakers.monitor", "Monitor of Speakers", true, true},
        {Kind::Output, "speakers", "Speakers", true, false},
        {Kind::Output, "usb", "USB Headset", false, false},
    };
}

// Each row resolves a chosen name against Sample(): an empty choice gives the empty name without a
// fallback, while a name of the other kind or one absent from the list gives the empty name with
// fellBack set.
TEST(SoundDeviceChoice, ChosenDevicesTheServerHasAreUsedOthersFallBackToTheDefault) {
    struct Case {
        Kind kind;
        const char* chosen;
        const char* used;
        bool fellBack;
    } cases[] = {
        {Kind::Input, "", "", false},                                   // the default
        {Kind::Input, "mic", "mic", false},
        {Kind::Input, "speakers.monitor", "speakers.monitor", false},  // a monitor is an input
        {Kind::Input, "speakers", "", true},                            // an output is not
        {Kind::Output, "usb", "usb", false},
        {Kind::Output, "usb-2", "", true},                              // unplugged
        {Kind::Output, "mic", "", true},
    };
    for (const Case& c : cases) {
        // Labels failures with the chosen name, so the failing row can be told apart.
        SCOPED_TRACE(c.chosen);
        const DeviceChoice choice = ResolveDevice(Sample(), c.kind, c.chosen);
        EXPECT_EQ(choice.name, c.used);
        EXPECT_EQ(choice.fellBack, c.fellBack);
    }
    // With an empty list, any chosen name falls back.
    EXPECT_TRUE(ResolveDevice({}, Kind::Output, "usb").fellBack);
}

TEST(SoundDeviceChoice, ListTextHasOneTabbedLinePerDeviceInputsFirst) {
    SoundDeviceList devices = Sample();
    std::swap(devices.front(), devices.back());  // an output first; each kind keeps its order
    // Each line holds kind, name and description, and a trailing "default" field only on a default
    // device.
    EXPECT_EQ(DeviceListText(devices).toStdString(),
              "input\tspeakers.monitor\tMonitor of Speakers\tdefault\n"
              "input\tmic\tBuilt-in Microphone\n"
              "output\tusb\tUSB Headset\n"
              "output\tspeakers\tSpeakers\tdefault\n");
    EXPECT_EQ(DeviceNames(Sample(), Kind::Output), "speakers, usb");
    // The monitor is the default input because it carries the default flag, not because of its
    // place in the list.
    EXPECT_EQ(DefaultDevice(Sample(), Kind::Input)->name, "speakers.monitor");
    EXPECT_TRUE(DeviceListText({}).isEmpty());
}

TEST(SoundDeviceWatcherTest, PublishedListsReachTheListenersAndWaiters) {
    SoundDeviceWatcher watcher;
    QString error;
    // Before anything is published, a wait fails with the no-answer reason.
    EXPECT_FALSE(watcher.WaitForList(10, &error));
    EXPECT_EQ(error, "The sound server does not answer");
    QSignalSpy changed(&watcher, &SoundDeviceWatcher::devicesChanged);
    // The count is checked right after this call, so devicesChanged must already have been emitted
    // when Publish returns.
    watcher.Publish(Sample(), true);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(watcher.WaitForList(10, &error));
    EXPECT_EQ(watcher.Devices(), Sample());
    // A disconnected publish carries its own reason, which later waits report instead of the
    // no-answer one.
    watcher.Publish({}, false, "Cannot reach the sound server: Connection refused");
    EXPECT_FALSE(watcher.Connected());
    EXPECT_FALSE(watcher.WaitForList(10, &error));
    EXPECT_EQ(error, "Cannot reach the sound server: Connection refused");
}

}  // namespace
