// The Sound Devices dialog over a device list handed to it: what it shows,
// following devices that come and go while it is open, and what it answers.
#include <QLabel>
#include <QListWidget>
#include <gtest/gtest.h>

#include "app/SoundDevicesDialog.h"

namespace {

using Kind = SoundDeviceInfo::Kind;

SoundDeviceList Devices(bool withUsb) {
    SoundDeviceList d = {
        {Kind::Input, "speakers.monitor", "Monitor of Speakers", true, true},
        {Kind::Output, "speakers", "Speakers", true, false},
    };
    if (withUsb) {
        d.push_back({Kind::Input, "usb.monitor", "Monitor of USB Headset", false, true});
        d.push_back({Kind::Output, "usb", "USB Headset", false, false});
    }
    return d;
}

QStringList Texts(const QListWidget* list) {
    QStringList t;
    for (int i = 0; i < list->count(); ++i) t << list->item(i)->text();
    return t;
}

TEST(SoundDevicesDialog, ListsDescriptionsWithTheDefaultMarkedAndFollowsHotPlug) {
    SoundDeviceWatcher watcher;
    watcher.Publish(Devices(true), true);
    SoundDevicesDialog dialog(watcher, "usb.monitor", "", nullptr);
    EXPECT_EQ(Texts(dialog.InputList()),
              (QStringList{"Default (Monitor of Speakers)", "Monitor of Speakers (default)", "Monitor of USB Headset"}));
    EXPECT_EQ(Texts(dialog.OutputList()), (QStringList{"Default (Speakers)", "Speakers (default)", "USB Headset"}));
    EXPECT_EQ(dialog.InputList()->item(2)->toolTip(), "usb.monitor");
    EXPECT_EQ(dialog.Input(), "usb.monitor");
    EXPECT_EQ(dialog.Output(), "");
    ASSERT_TRUE(dialog.SelectOutput("usb"));

    // Unplugged while the dialog is open: the chosen entries stay, marked.
    watcher.Publish(Devices(false), true);
    EXPECT_EQ(Texts(dialog.InputList()),
              (QStringList{"Default (Monitor of Speakers)", "Monitor of Speakers (default)",
                           "usb.monitor (not connected)"}));
    EXPECT_EQ(dialog.Input(), "usb.monitor");
    EXPECT_EQ(dialog.Output(), "usb");
    // Plugged again: shown by its description once more.
    watcher.Publish(Devices(true), true);
    EXPECT_EQ(Texts(dialog.OutputList()).last(), "USB Headset");
    EXPECT_EQ(dialog.Output(), "usb");
    EXPECT_FALSE(dialog.SelectInput("nosuch"));
    EXPECT_TRUE(dialog.SelectInput(""));
    EXPECT_EQ(dialog.Input(), "");
}

TEST(SoundDevicesDialog, AnUnreachableServerIsSaidAndTheDefaultsStayChoosable) {
    SoundDeviceWatcher watcher;
    watcher.Publish({}, false, "Cannot reach the sound server: Connection refused");
    SoundDevicesDialog dialog(watcher, "", "usb", nullptr);
    EXPECT_EQ(dialog.ServerState()->text(), "Cannot reach the sound server: Connection refused");
    EXPECT_EQ(Texts(dialog.InputList()), QStringList{"Default"});
    EXPECT_EQ(Texts(dialog.OutputList()), (QStringList{"Default", "usb (not connected)"}));
    EXPECT_EQ(dialog.Output(), "usb");
    watcher.Publish(Devices(false), true);
    EXPECT_TRUE(dialog.ServerState()->text().isEmpty());
}

}  // namespace
