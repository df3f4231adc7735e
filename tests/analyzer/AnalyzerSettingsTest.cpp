// The analyzer's settings table: a file written by earlier versions loads
// under the same keys, every stored row goes round a save and a load, and a
// control's change goes through its row.
#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>
#include <cstring>

#include "analyzer/AnalyzerSettings.h"

using namespace analyzer;

namespace {

// Keys and values as earlier versions wrote them (an ini file's text form),
// each different from the default, and the field it must land in.
TEST(AnalyzerSettings, AFileOfEarlierVersionsLoadsUnderTheSameKeys) {
    struct Case {
        const char* key;
        const char* stored;
        double (*field)(const WindowSettings&);
        double want;
    };
    const Case cases[] = {
        {"showLeft", "false", [](const WindowSettings& s) { return double(s.show[0]); }, 0},
        {"timeIndex", "3", [](const WindowSettings& s) { return double(s.timeIndex); }, 3},
        {"unitsIndexRight", "12", [](const WindowSettings& s) { return double(s.unitsIndex[1]); }, 12},
        {"positionLeft", "-1.5", [](const WindowSettings& s) { return s.position[0]; }, -1.5},
        {"triggerSource", "1", [](const WindowSettings& s) { return double(s.triggerSource); }, 1},
        {"triggerEdge", "1", [](const WindowSettings& s) { return double(s.triggerEdge); }, 1},
        {"triggerMode", "2", [](const WindowSettings& s) { return double(s.triggerMode); }, 2},
        {"triggerLevel", "-0.3", [](const WindowSettings& s) { return s.triggerLevel; }, -0.3},
        {"preTrigger", "20", [](const WindowSettings& s) { return s.preTriggerPercent; }, 20},
        {"timeCursors", "true", [](const WindowSettings& s) { return double(s.timeCursors); }, 1},
        {"cursorV1", "0.75", [](const WindowSettings& s) { return s.cursorV[1]; }, 0.75},
        {"showTable", "false", [](const WindowSettings& s) { return double(s.showTable); }, 0},
        {"fftSize", "1024", [](const WindowSettings& s) { return double(s.fftSize); }, 1024},
        {"window", "4", [](const WindowSettings& s) { return double(s.window); }, 4},
        {"overlap", "2", [](const WindowSettings& s) { return double(s.overlapIndex); }, 2},
        {"dbScale", "false", [](const WindowSettings& s) { return double(s.db); }, 0},
        {"densityScale", "true", [](const WindowSettings& s) { return double(s.density); }, 1},
        {"logFrequency", "false", [](const WindowSettings& s) { return double(s.logFrequency); }, 0},
        {"averaging", "2", [](const WindowSettings& s) { return double(s.averaging); }, 2},
        {"averageCount", "32", [](const WindowSettings& s) { return double(s.averageCount); }, 32},
        {"timeConstant", "2.5", [](const WindowSettings& s) { return s.timeConstantS; }, 2.5},
        {"peakHold", "true", [](const WindowSettings& s) { return double(s.peakHold); }, 1},
        {"voltsAtFullScaleRight", "1.25", [](const WindowSettings& s) { return s.voltsAtFullScale[1]; }, 1.25},
        {"probeLeft", "10", [](const WindowSettings& s) { return s.probeFactor[0]; }, 10},
    };
    QTemporaryDir dir;
    QSettings store(dir.filePath(QStringLiteral("old.ini")), QSettings::IniFormat);
    for (const Case& c : cases) store.setValue(QStringLiteral("Analyzer/%1").arg(QLatin1String(c.key)), QLatin1String(c.stored));
    WindowSettings loaded;
    loaded.Load(store);
    const WindowSettings defaults;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_NE(c.field(defaults), c.want) << "the case shows nothing at the default";
        EXPECT_DOUBLE_EQ(c.field(loaded), c.want);
    }
}

// Every stored row keeps a value other than its default through a save and
// a load, under its own key.
TEST(AnalyzerSettings, EveryStoredRowGoesRoundASaveAndALoad) {
    QTemporaryDir dir;
    for (const SettingRow& row : SettingRows()) {
        if (row.field.stored == Stored::No) continue;
        SCOPED_TRACE(row.key);
        WindowSettings s;
        // A value in range other than the default: a list's other entry, else an end of the range.
        double other = row.def == row.hi ? row.lo : row.hi;
        if (row.choices)
            for (const Choice& c : row.choices(s))
                if (c.value != row.def) other = c.value;
        if (row.field.stored == Stored::Bool) other = row.def ? 0 : 1;
        row.field.set(s, other);
        QSettings store(dir.filePath(QStringLiteral("%1.ini").arg(QLatin1String(row.key))), QSettings::IniFormat);
        s.Save(store);
        WindowSettings back;
        back.Load(store);
        EXPECT_EQ(row.field.get(back), other);
        EXPECT_TRUE(back == s);
    }
}

// A list's entry sets its value; a number field's shown value is divided
// back by its scale (the trigger level in volts) and held in range; the
// trigger source carries the level cursors along on the screen.
TEST(AnalyzerSettings, AControlsChangeGoesThroughItsRow) {
    WindowSettings s;
    s.voltsAtFullScale[1] = 2;
    s.triggerSource = 1;
    const SettingRow& level = *FindSettingRow("triggerLevel");
    EXPECT_DOUBLE_EQ(ControlValue(s, level), 2 * s.triggerLevel);
    EXPECT_EQ(ShapeOf(level, s).suffix, QStringLiteral(" V"));
    EXPECT_DOUBLE_EQ(SetFromControl(s, level, 1.0).triggerLevel, 0.5);
    EXPECT_DOUBLE_EQ(SetFromControl(s, level, 5.0).triggerLevel, 1.0) << "held at full scale";

    const SettingRow& scale = *FindSettingRow("scale");
    const WindowSettings density = SetFromControl(s, scale, 2);
    EXPECT_TRUE(density.db && density.density);
    EXPECT_FALSE(SetFromControl(density, scale, 1).db);

    s.unitsIndex[0] = 10;  // 0.2 per division
    s.unitsIndex[1] = 12;  // 1 per division
    s.position[0] = 1;
    s.cursorV[0] = 0.5;  // on the right channel: half a division up
    const WindowSettings left = SetFromControl(s, *FindSettingRow("triggerSource"), 0);
    EXPECT_EQ(left.triggerSource, 0);
    EXPECT_NEAR(left.cursorV[0], (0.5 - 1) * 0.2, 1e-12) << "the same place on the screen, in the left's scale";
    EXPECT_EQ(FindSettingRow("noSuchSetting"), nullptr);
}

}  // namespace
