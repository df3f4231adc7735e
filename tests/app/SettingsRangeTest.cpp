// Stored settings out of their range, or not of their kind, fall back to the
// default (never to the range's end), and only valid values are written back.
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "ShellFixture.h"
#include "app/AnalyzerWindow.h"
#include "../frequency/QStringPrinter.h"

using analyzer::WindowSettings;

// Each case stores one key as text in a fresh INI file under the Analyzer group, then requires
// that Load gives settings equal to a default-constructed WindowSettings, that Save followed by
// another Load still gives the defaults, and that the text left at the key differs from the bad
// one.
TEST(SettingsRange, AnalyzerValuesOutOfRangeFallBackToTheDefault) {
    struct Case {
        const char* key;
        const char* stored;
    };
    // The cases cover values past either end of a range, text that is not a number, nan and inf,
    // and numbers beyond int such as -2147483648 and 99999999999, which must not wrap or be
    // clamped into range.
    const Case bad[] = {
        {"fftSize", "-5"},          {"fftSize", "131072"},           {"fftSize", "1000"},
        {"triggerLevel", "1e9"},    {"triggerLevel", "-2"},          {"triggerLevel", "nan"},
        {"triggerLevel", "inf"},    {"timeIndex", "99"},             {"timeIndex", "abc"},
        {"unitsIndexLeft", "-1"},   {"positionLeft", "5"},           {"triggerSource", "2"},
        {"triggerMode", "7"},       {"preTrigger", "101"},           {"cursorT0", "1e9"},
        {"cursorV1", "-1e7"},       {"window", "99"},                {"overlap", "3"},
        {"averaging", "-1"},        {"averageCount", "0"},           {"averageCount", "100000"},
        {"timeConstant", "0.01"},   {"voltsAtFullScaleLeft", "1e308"}, {"voltsAtFullScaleRight", "-1"},
        {"probeRight", "0"},        {"showLeft", "maybe"},           {"dbScale", "2"},
        {"fftSize", "-2147483648"}, {"averageCount", "99999999999"},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const WindowSettings defaults;
    for (const Case& c : bad) {
        SCOPED_TRACE(testing::Message() << c.key << "=" << c.stored);
        const QString file = dir.filePath(QStringLiteral("analyzer.ini"));
        // Removing the file first keeps a key stored by an earlier case out of this one.
        QFile::remove(file);
        QSettings store(file, QSettings::IniFormat);
        store.setValue(QStringLiteral("Analyzer/%1").arg(QLatin1String(c.key)), QString::fromLatin1(c.stored));
        WindowSettings loaded;
        loaded.fftSize = 512;  // Load replaces every field
        loaded.Load(store);
        EXPECT_TRUE(loaded == defaults);
        // Save writes into the same store and sync flushes it, so the second Load reads what Save
        // produced rather than the bad text.
        loaded.Save(store);
        store.sync();
        WindowSettings written;
        written.Load(store);
        EXPECT_TRUE(written == defaults);
        // This passes both when Save wrote a valid value and when the key was dropped, since an
        // absent key reads back as an empty string.
        EXPECT_NE(store.value(QStringLiteral("Analyzer/%1").arg(QLatin1String(c.key))).toString(),
                  QString::fromLatin1(c.stored))
            << "the invalid value was written back";
    }

    // Values at the ends of their ranges are choices: they stay.
    QSettings store(dir.filePath(QStringLiteral("ends.ini")), QSettings::IniFormat);
    // Each of these sits at the end of its range, one step inside the values that fell back above:
    // -1 against -2, 65536 against 131072, and 99999 against 100000.
    store.setValue(QStringLiteral("Analyzer/triggerLevel"), QStringLiteral("-1"));
    store.setValue(QStringLiteral("Analyzer/fftSize"), QStringLiteral("65536"));
    store.setValue(QStringLiteral("Analyzer/averageCount"), QStringLiteral("99999"));
    store.setValue(QStringLiteral("Analyzer/showLeft"), QStringLiteral("false"));
    WindowSettings ends;
    ends.Load(store);
    EXPECT_EQ(ends.triggerLevel, -1.0);
    EXPECT_EQ(ends.fftSize, 65536);
    EXPECT_EQ(ends.averageCount, 99999);
    // The stored showLeft key is loaded into show[0].
    EXPECT_FALSE(ends.show[0]);
}

using SettingsRangeShell = ShellTest;

// The preview's page count: 0 (never chosen), 1 or 2. Another stored value
// is as never chosen, and is not written back.
TEST_F(SettingsRangeShell, PreviewPagesOutsideItsChoicesIsNotKept) {
    // Each case pairs the text stored at Settings/PreviewPages with the count the started
    // application reports and the value expected after it exits.
    struct Case {
        const char* stored;
        int pages;         // what the program takes
        QVariant written;  // what is stored after saving; invalid: nothing
    };
    const Case cases[] = {
        {"-2147483648", 0, QVariant()}, {"3", 0, QVariant()}, {"two", 0, QVariant()},
        {"2", 2, QVariant(2)},          {"1", 1, QVariant(1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        {
            // The inner braces end this QSettings before Start, which writes the value out before
            // the application reads it.
            QSettings s(QStringLiteral("Tessaryn"), QStringLiteral("Vantor"));
            s.setValue(QStringLiteral("Settings/PreviewPages"), QString::fromLatin1(c.stored));
        }
        ASSERT_TRUE(Start());
        EXPECT_EQ(app->PreviewPages(), c.pages);
        // The application exits and is destroyed before Stored reads the profile, so the check
        // sees what was saved, and the next round starts a fresh application.
        app->ExitInstance();
        app.reset();
        const QVariant stored = Stored(QStringLiteral("Settings/PreviewPages"));
        // An invalid expected value means no key: for -2147483648, 3 and "two" the key must be
        // gone, neither kept nor rewritten as 0.
        if (c.written.isValid())
            EXPECT_EQ(stored.toInt(), c.written.toInt());
        else
            EXPECT_FALSE(stored.isValid()) << stored.toString().toStdString();
    }
}
