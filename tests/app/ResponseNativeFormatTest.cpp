// --measure-response --format native: the response measurement takes the
// input device's own rate and samples, read through the card before the run
// sets itself up. The virtual card stands for a device with a format of its
// own (as a PipeWire graph runs it).
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <optional>

#include "app/DeviceFormat.h"
#include "app/ScriptedRun.h"
#include "audio/VirtualSound.h"
#include "../frequency/QStringPrinter.h"

namespace {

// The device's own format as the run would take it: the devices are open
// only while it is read.
TEST(DeviceOwnFormat, IsTheInputDevicesAsTheEngineRunsIt) {
    struct Case {
        PcmFormat device;
        std::optional<PcmFormat> taken;
        const char* why;  // the reason's start when none is taken
    };
    const Case cases[] = {
        {PcmFormat::Make(48000, 2, SampleType::F32), PcmFormat::Make(48000, 2, SampleType::F32), ""},
        {PcmFormat::Make(96000, 2, SampleType::S24In32), PcmFormat::Make(96000, 2, SampleType::S24In32), ""},
        {PcmFormat::Make(192000, 1, SampleType::S32), PcmFormat::Make(192000, 1, SampleType::S32), ""},
        // An 8-bit device is measured in 16 bits.
        {PcmFormat::Make(44100, 2, SampleType::U8), PcmFormat::Make(44100, 2, SampleType::S16), ""},
        {PcmFormat{}, std::nullopt, "the sound server did not tell the input device's format"},
        {PcmFormat::Make(22000, 2, SampleType::S16), std::nullopt, "the input device runs at 22000 Hz, which the engine"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device.Describe().toStdString());
        auto card = std::make_shared<VirtualSound>();
        card->deviceFormat = c.device;
        QString why;
        const std::optional<PcmFormat> taken = DeviceOwnFormat(card, &why);
        EXPECT_EQ(taken, c.taken) << why.toStdString();
        if (c.taken) EXPECT_TRUE(why.isEmpty()) << why.toStdString();
        else EXPECT_TRUE(why.startsWith(QLatin1String(c.why))) << why.toStdString();
        EXPECT_EQ(card->Count("layer.Initialize"), 1);
        EXPECT_FALSE(card->initialized()) << "the devices are let go again";
        EXPECT_EQ(card->liveObjects(), 0);
    }

    auto card = std::make_shared<VirtualSound>();
    card->deviceFormat = PcmFormat::Make(48000, 2, SampleType::F32);
    card->FailNext("layer.OpenCaptureDevice", E_FAIL32, QStringLiteral("No capture device found"));
    QString why;
    EXPECT_EQ(DeviceOwnFormat(card, &why), std::nullopt);
    EXPECT_EQ(why, QStringLiteral("the sound devices could not be opened: No capture device found"));
    EXPECT_FALSE(card->initialized());
}

class ResponseNativeFormat : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    }
    struct Result {
        int code;
        QStringList messages;
    };
    Result Run(const QStringList& args) {
        testing::internal::CaptureStderr();
        Result r;
        r.code = RunScriptedCommandLine(args, [this] { return card; });
        const QString err = QString::fromStdString(testing::internal::GetCapturedStderr());
        for (const QString& line : err.split(QLatin1Char('\n')))
            if (line.startsWith(QLatin1String("vantor: "))) r.messages.append(line);
        return r;
    }
    QString Json() const { return dir.filePath(QStringLiteral("m.json")); }

    QTemporaryDir dir, settings;
    std::shared_ptr<VirtualSound> card = std::make_shared<VirtualSound>();
};

}  // namespace

// --format native is no usage error: the device is asked, and a device
// whose format the engine cannot run ends the run with that reason (before
// any sound is played), leaving no file.
TEST_F(ResponseNativeFormat, IsReadFromTheDeviceBeforeTheRun) {
    struct Case {
        PcmFormat device;
        QString message;
    };
    const Case cases[] = {
        {PcmFormat{}, QStringLiteral("vantor: --format native: the sound server did not tell the input device's format")},
        {PcmFormat::Make(22000, 2, SampleType::F32),
         QStringLiteral("vantor: --format native: the input device runs at 22000 Hz, which the engine does not take (")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        card = std::make_shared<VirtualSound>();
        card->deviceFormat = c.device;
        const Result r = Run({QStringLiteral("--measure-response"), Json(), QStringLiteral("--format"),
                              QStringLiteral("native")});
        EXPECT_EQ(r.code, 1);
        ASSERT_EQ(r.messages.size(), 1) << r.messages.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(r.messages[0].startsWith(c.message)) << r.messages[0].toStdString();
        EXPECT_EQ(card->Count("layer.Initialize"), 1) << "the device was asked";
        EXPECT_FALSE(card->initialized());
        EXPECT_FALSE(QFile::exists(Json()));
    }
}

// With a simulated device there is no device of its own to ask.
TEST_F(ResponseNativeFormat, IsRefusedWithTheSimulatedDevice) {
    const Result r = Run({QStringLiteral("--measure-response"), Json(), QStringLiteral("--simulate-dut"),
                          QStringLiteral("delay=1"), QStringLiteral("--format"), QStringLiteral("native")});
    EXPECT_EQ(r.code, 2);
    ASSERT_EQ(r.messages.size(), 1);
    EXPECT_TRUE(r.messages[0].contains(QLatin1String("--format native takes the input device's own format: with "
                                                     "--simulate-dut there is no device")))
        << r.messages[0].toStdString();
    EXPECT_EQ(card->Count("layer.Initialize"), 0);
    EXPECT_FALSE(QFile::exists(Json()));
}
