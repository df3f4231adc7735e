// The Sound Devices dialog over a device list handed to it: what it shows,
// following devices that come and go while it is open, and what it answers.
#include <QCoreApplication>
#include <QLabel>
#include <QListWidget>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "app/SoundDevicesDialog.h"

namespace {

using Kind = SoundDeviceInfo::Kind;

// The fourth field is what the dialog marks "(default)": true for the speakers pair and false for
// the optional USB pair, whose input, like the speakers' input, has the fifth field true.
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

// Row texts in order, so that whole lists can be compared at once.
QStringList Texts(const QListWidget* list) {
    QStringList t;
    for (int i = 0; i < list->count(); ++i) t << list->item(i)->text();
    return t;
}

// Row 0 is Default, followed by the default device's description in parentheses; the chosen input
// "usb.monitor" is given back by Input(), while an empty Output() stands for the Default row.
TEST(SoundDevicesDialog, ListsDescriptionsWithTheDefaultMarkedAndFollowsHotPlug) {
    SoundDeviceWatcher watcher;
    watcher.Publish(Devices(true), true);
    SoundDevicesDialog dialog(watcher, "usb.monitor", "", nullptr);
    EXPECT_EQ(Texts(dialog.InputList()),
              (QStringList{"Default (Monitor of Speakers)", "Monitor of Speakers (default)", "Monitor of USB Headset"}));
    EXPECT_EQ(Texts(dialog.OutputList()), (QStringList{"Default (Speakers)", "Speakers (default)", "USB Headset"}));
    // The tool tip puts the description and the device name on separate lines.
    EXPECT_EQ(dialog.InputList()->item(2)->toolTip(), "Monitor of USB Headset\nusb.monitor");
    EXPECT_EQ(dialog.Input(), "usb.monitor");
    EXPECT_EQ(dialog.Output(), "");
    ASSERT_TRUE(dialog.SelectOutput("usb"));

    // Unplugged while the dialog is open: the chosen entries stay, marked.
    watcher.Publish(Devices(false), true);
    // Once its description is gone, the chosen input is shown by its name with "(not connected)".
    EXPECT_EQ(Texts(dialog.InputList()),
              (QStringList{"Default (Monitor of Speakers)", "Monitor of Speakers (default)",
                           "usb.monitor (not connected)"}));
    EXPECT_EQ(dialog.Input(), "usb.monitor");
    EXPECT_EQ(dialog.Output(), "usb");
    // Plugged again: shown by its description once more.
    watcher.Publish(Devices(true), true);
    EXPECT_EQ(Texts(dialog.OutputList()).last(), "USB Headset");
    EXPECT_EQ(dialog.Output(), "usb");
    // An unknown name is refused; an empty name selects the Default row.
    EXPECT_FALSE(dialog.SelectInput("nosuch"));
    EXPECT_TRUE(dialog.SelectInput(""));
    EXPECT_EQ(dialog.Input(), "");
}

// A publish with false and a message puts the message in ServerState and lists only Default, plus
// the chosen output "usb" marked as not connected; a later successful publish empties the text.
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

// Two long names that differ only at their ends: the dialog opens wide
// enough to tell them apart (what is shortened loses its middle), and it
// opens again at the size it was left at.
TEST(SoundDevicesDialog, OpensWideEnoughForLongNamesAndKeepsItsSize) {
    QTemporaryDir dir;
    // The native user settings go to a temporary folder, so the size kept by this test neither
    // comes from nor reaches any other profile.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
    SoundDeviceWatcher watcher;
    // The two names match until their last character.
    const QString a = "Built-in Audio Analog Stereo Duplex Interface (USB Audio Class 2.0) Line In 1";
    const QString b = "Built-in Audio Analog Stereo Duplex Interface (USB Audio Class 2.0) Line In 2";
    watcher.Publish({{Kind::Input, "in1", a, true, false}, {Kind::Input, "in2", b, false, false},
                     {Kind::Output, "out", "Speakers", true, false}},
                    true);
    QSize left;
    {
        SoundDevicesDialog dialog(watcher, "", "", nullptr);
        dialog.show();
        QCoreApplication::processEvents();
        QListWidget* list = dialog.InputList();
        EXPECT_EQ(list->textElideMode(), Qt::ElideMiddle);
        const QFontMetrics fm = list->fontMetrics();
        // Row 0 is skipped; each row is elided in its middle to the viewport width less 8 pixels
        // and must still end with its own "Line In" number, so the two rows stay apart.
        for (int i = 1; i < list->count(); ++i) {
            const QString shown = fm.elidedText(list->item(i)->text(), Qt::ElideMiddle, list->viewport()->width() - 8);
            EXPECT_TRUE(shown.endsWith(QStringLiteral("Line In %1 (default)").arg(i)) ||
                        shown.endsWith(QStringLiteral("Line In %1").arg(i)))
                << shown.toStdString();
        }
        EXPECT_TRUE(list->item(1)->toolTip().contains(a));
        // The dialog is grown by 70 by 40 so that the kept size differs from the one it would pick
        // for itself; a new dialog built after this one is accepted and destroyed must open at
        // that size.
        dialog.resize(dialog.width() + 70, dialog.height() + 40);
        left = dialog.size();
        dialog.accept();
    }
    SoundDevicesDialog again(watcher, "", "", nullptr);
    EXPECT_EQ(again.size(), left);
}

}  // namespace
