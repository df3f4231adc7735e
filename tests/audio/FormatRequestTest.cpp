/*
 * Tests ParseFormatChoice, which reads a "RATE,BITS,CHANNELS" text or "native" into a
 * FormatRequest. The first test checks that each accepted text gives a set format and no native
 * flag, and that "native" sets the flag. The second test feeds refused texts and compares the
 * reason word for word. It also checks that a refused text leaves the earlier format untouched.
 */
#include <gtest/gtest.h>

#include "audio/FormatRequest.h"

// The classic texts give the classic formats as before; the measuring rates
// take every sample name; "native" asks for the device's own.
TEST(FormatRequest, ReadsClassicMeasuringAndNativeFormats) {
    struct Case {
        const char* text;
        PcmFormat want;
    };
    // "16" and "s16" give the same format, and sample names take any case ("F32"). Plain "16" also
    // works at measuring rates such as 176400.
    const Case cases[] = {
        {"11025,8,1", PcmFormat::FromSelection(0, 0, 0)},
        {"44100,16,2", PcmFormat::FromSelection(2, 1, 1)},
        {"44100,s16,2", PcmFormat::FromSelection(2, 1, 1)},
        {"22050,u8,2", PcmFormat::FromSelection(1, 1, 0)},
        {"48000,f32,2", PcmFormat::Make(48000, 2, SampleType::F32)},
        {"96000,s24,1", PcmFormat::Make(96000, 1, SampleType::S24)},
        {"192000,s24-32,2", PcmFormat::Make(192000, 2, SampleType::S24In32)},
        {"32000,s32,1", PcmFormat::Make(32000, 1, SampleType::S32)},
        {"176400,16,2", PcmFormat::Make(176400, 2, SampleType::S16)},
        {"88200,F32,1", PcmFormat::Make(88200, 1, SampleType::F32)},
    };
    for (const Case& c : cases) {
        FormatRequest choice;
        QString why;
        // The reason is passed so a failed parse prints it next to the text.
        ASSERT_TRUE(ParseFormatChoice(QString::fromLatin1(c.text), choice, &why)) << c.text << ": " << why.toStdString();
        EXPECT_FALSE(choice.native);
        EXPECT_EQ(choice.format, c.want) << c.text;
    }
    FormatRequest choice;
    // A null reason pointer is accepted when no reason is wanted.
    ASSERT_TRUE(ParseFormatChoice(QStringLiteral("native"), choice, nullptr));
    EXPECT_TRUE(choice.native);
}

// Every refusal names the choices there are.
TEST(FormatRequest, RefusalsNameTheChoices) {
    struct Case {
        const char* text;
        const char* why;
    };
    // 48000 and 8 pass alone but are refused together. A rate too big for an integer gets the
    // plain rate message.
    const Case cases[] = {
        {"44100,16", "expected RATE,BITS,CHANNELS such as 44100,16,2 (or 48000,f32,2, or native)"},
        {"48001,16,2",
         "the rate must be 11025, 22050, 32000, 44100, 48000, 88200, 96000, 176400 or 192000"},
        {"44100,24,2", "the bits must be 8 or 16, or the sample s16, s24, s24-32, s32 or f32"},
        {"48000,f64,2", "the bits must be 8 or 16, or the sample s16, s24, s24-32, s32 or f32"},
        {"48000,f32,3", "the channels must be 1 or 2"},
        {"48000,8,2",
         "8-bit samples run only at 11025, 22050 or 44100 Hz; at 48000 Hz the sample must be s16, s24, s24-32, s32 "
         "or f32"},
        {"99999999999,16,2",
         "the rate must be 11025, 22050, 32000, 44100, 48000, 88200, 96000, 176400 or 192000"},
    };
    for (const Case& c : cases) {
        FormatRequest choice;
        // A known format is set first so the last check can catch any partial write.
        choice.format = PcmFormat::Make(44100, 2, 16);
        QString why;
        EXPECT_FALSE(ParseFormatChoice(QString::fromLatin1(c.text), choice, &why)) << c.text;
        EXPECT_EQ(why.toStdString(), c.why) << c.text;
        EXPECT_EQ(choice.format, PcmFormat::Make(44100, 2, 16)) << "a refused text leaves the choice as it was";
    }
}
