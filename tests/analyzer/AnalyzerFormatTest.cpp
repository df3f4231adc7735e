// The analyzer's measuring format from its Format box and the device's own
// format, and the line that tells it.
#include <gtest/gtest.h>

#include "analyzer/AnalyzerFormat.h"

using namespace analyzer;

namespace {

// One row of the table: the device's own format, the Format box's three choices, the measuring
// format they must give and the line that must tell it.
struct Case {
    const char* what;
    PcmFormat device;
    int rate, sample, channels;  // the box's choices (0: the device's own)
    PcmFormat expected;
    const char* note;
};

// The rows cover a chosen rate unlike the device's (the note adds that the server resamples), an
// 8-bit device read as s16, six channels cut to two, a 16000 Hz device moved to 48000 Hz, and an
// unknown device format falling back to 48000 Hz stereo.
TEST(AnalyzerFormat, TheDevicesOwnFillsWhatWasNotChosenAndTheLineSaysWhich) {
    // The 48000 Hz stereo f32 device format the first four rows share.
    const PcmFormat pipewire = PcmFormat::Make(48000, 2, SampleType::F32);
    const Case cases[] = {
        {"nothing chosen", pipewire, 0, 0, 0, pipewire, "48000 Hz f32 stereo: the device's own format"},
        {"a rate chosen", pipewire, 96000, 0, 0, PcmFormat::Make(96000, 2, SampleType::F32),
         "96000 Hz f32 stereo (the device's own samples, channels); the device runs at 48000 Hz: resampled by the "
         "server"},
        {"all chosen", pipewire, 44100, int(SampleType::S24), 1, PcmFormat::Make(44100, 1, SampleType::S24),
         "44100 Hz s24 mono; the device runs at 48000 Hz: resampled by the server"},
        {"the device's rate chosen by name", pipewire, 48000, int(SampleType::S16), 2,
         PcmFormat::Make(48000, 2, SampleType::S16), "48000 Hz s16 stereo"},
        {"an 8-bit device gives 16 bits", PcmFormat::Make(22050, 1, 8), 0, 0, 0,
         PcmFormat::Make(22050, 1, SampleType::S16), "22050 Hz s16 mono: the device's own format"},
        {"six channels give two", PcmFormat::Make(96000, 6, SampleType::S32), 0, 0, 0,
         PcmFormat::Make(96000, 2, SampleType::S32), "96000 Hz s32 stereo: the device's own format"},
        {"a rate the engine does not run", PcmFormat::Make(16000, 2, SampleType::S16), 0, 0, 0,
         PcmFormat::Make(48000, 2, SampleType::S16),
         "48000 Hz s16 stereo (the device's own samples, channels); the device runs at 16000 Hz: resampled by the "
         "server"},
        {"not known", PcmFormat{}, 0, int(SampleType::S32), 0, PcmFormat::Make(48000, 2, SampleType::S32),
         "48000 Hz s32 stereo: the device's format is not known"},
    };
    // Each row gets fresh settings, so only the device format and the three box fields differ from
    // the defaults.
    for (const Case& c : cases) {
        WindowSettings s;
        s.deviceFormat = c.device;
        s.formatRate = c.rate;
        s.formatSample = c.sample;
        s.formatChannels = c.channels;
        // A failed comparison names the row and prints the format's own Describe text.
        EXPECT_EQ(MeasuringFormat(s), c.expected) << c.what << ": " << MeasuringFormat(s).Describe().toStdString();
        EXPECT_EQ(MeasuringFormatNote(s).toStdString(), c.note) << c.what;
        // Every result must be a format the engine runs, whatever the device gives.
        EXPECT_TRUE(MeasuringFormat(s).IsEngineFormat()) << c.what;
    }
}

TEST(AnalyzerFormat, TheFirstEntryOfEachListNamesTheDevicesOwn) {
    WindowSettings s;
    s.deviceFormat = PcmFormat::Make(48000, 2, SampleType::F32);
    EXPECT_EQ(FormatRateChoices(s).front().text, QStringLiteral("Device's own (48000 Hz)"));
    EXPECT_EQ(FormatSampleChoices(s).front().text, QStringLiteral("Device's own (f32)"));
    EXPECT_EQ(FormatChannelChoices(s).front().text, QStringLiteral("Device's own (stereo)"));
    // A 16000 Hz 8-bit device: its rate is not offered, so the entry names 48000 Hz, and its
    // samples are shown as s16.
    s.deviceFormat = PcmFormat::Make(16000, 1, 8);
    EXPECT_EQ(FormatRateChoices(s).front().text, QStringLiteral("Device's own (16000 Hz not offered: 48000 Hz)"));
    EXPECT_EQ(FormatSampleChoices(s).front().text, QStringLiteral("Device's own (s16)"));
    // An unknown device format still names the 48000 Hz fallback.
    s.deviceFormat = PcmFormat{};
    EXPECT_EQ(FormatRateChoices(s).front().text, QStringLiteral("Device's own (not known: 48000 Hz)"));
    // Nothing remembered: the device's own in each.
    const WindowSettings fresh;
    // Every field starts at 0, so fresh settings pick the first entry of each list: the device's
    // own.
    EXPECT_EQ(fresh.formatRate, 0);
    EXPECT_EQ(fresh.formatSample, 0);
    EXPECT_EQ(fresh.formatChannels, 0);
}

}  // namespace
