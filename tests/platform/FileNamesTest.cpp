// File names keep their bytes through a QString, UTF-8 or not, and show on
// one line in messages.
#include <gtest/gtest.h>

#include "platform/FileNames.h"
#include "../frequency/QStringPrinter.h"

TEST(FileNames, EveryByteSurvivesTheRoundTrip) {
    const QByteArray cases[] = {
        "plain.wav",
        "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5.wav",  // valid UTF-8 of 2, 3 and 4 bytes
        "o\xff\xfe.wav",                                  // bytes that are never UTF-8
        "p\xe9ge.pdf",                                    // Latin-1
        "\xc3",                                           // a sequence cut short at the end
        "\xc0\xaf \xe0\x80\xaf",                          // overlong forms
        "\xed\xb2\x80",                                   // an encoded surrogate (U+DC80)
        "\xf4\x90\x80\x80",                               // above U+10FFFF
        "\xef\xbf\xbd",                                   // U+FFFD itself, valid
    };
    for (const QByteArray& bytes : cases) {
        SCOPED_TRACE(bytes.toHex().toStdString());
        EXPECT_EQ(EncodeFileName(DecodeFileName(bytes)), bytes);
    }
    EXPECT_EQ(DecodeFileName("caf\xc3\xa9"), QStringLiteral("caf\u00e9")) << "valid UTF-8 is decoded as usual";
    EXPECT_EQ(EncodeFileName(QStringLiteral("\U0001F3B5")), QByteArray("\xf0\x9f\x8e\xb5"))
        << "a surrogate pair is a character, not kept bytes";
}

TEST(FileNames, MessagesShowTheNameWholeOnOneLine) {
    EXPECT_EQ(PrintableText(QStringLiteral("hann\nx\ty\r\x01\x7f")), QStringLiteral("hann\\nx\\ty\\r\\x01\\x7f"));
    EXPECT_EQ(PrintableText(DecodeFileName("o\xff.wav")), QStringLiteral("o\\xff.wav"));
    EXPECT_EQ(PrintableText(QStringLiteral("caf\u00e9.wav")), QStringLiteral("caf\u00e9.wav"));
}
