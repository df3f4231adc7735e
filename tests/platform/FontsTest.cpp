#include <QFontInfo>
#include <QFontMetrics>
#include <gtest/gtest.h>

#include "platform/Fonts.h"

// The faces of the layouts resolve to the stand-ins loaded from their files,
// and a font built from them really uses that family (no silent fallback).
TEST(Fonts, LayoutFacesResolveToInstalledStandIns) {
    struct Case { QString face, family; } cases[] = {
        {QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("IPAPGothic")},
        {QStringLiteral("MS PGothic"), QStringLiteral("IPAPGothic")},
        {QStringLiteral("ＭＳ ゴシック"), QStringLiteral("IPAGothic")},
        {QStringLiteral("Arial"), QStringLiteral("Liberation Sans")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ResolveFamily(c.face), c.family) << c.face.toStdString();
        EXPECT_EQ(QFontInfo(MapFont(c.face, 14, 0, 400)).family(), c.family) << c.face.toStdString();
    }
}

TEST(Fonts, UnknownFacePassesThrough) {
    EXPECT_EQ(ResolveFamily(QStringLiteral("No Such Face 123")), QStringLiteral("No Such Face 123"));
}

TEST(Fonts, HeightsFollowCellOrEmConvention) {
    // Positive: cell height (ascent + descent) in pixels.
    for (int h : {12, 14, 20}) {
        QFontMetrics m(MapFont(QStringLiteral("Arial"), h, 0, 400));
        EXPECT_NEAR(m.ascent() + m.descent(), h, 1) << "cell " << h;
    }
    // Negative: em height.
    EXPECT_EQ(MapFont(QStringLiteral("Arial"), -12, 0, 400).pixelSize(), 12);
    EXPECT_EQ(TemplateFont(QStringLiteral("ＭＳ Ｐゴシック"), 9).pixelSize(), 12);
    // A cell of 14 needs an em smaller than 14 in Liberation Sans.
    EXPECT_LT(MapFont(QStringLiteral("Arial"), 14, 0, 400).pixelSize(), 14);
}

TEST(Fonts, WidthStretchesToTheAverageCharacterWidth) {
    const QFont natural = MapFont(QStringLiteral("Arial"), 12, 0, 400);
    const QFont wide = MapFont(QStringLiteral("Arial"), 12, 12, 400);
    const QString sample = QStringLiteral("Frequency 1234 Hz");
    EXPECT_GT(QFontMetrics(wide).horizontalAdvance(sample),
              QFontMetrics(natural).horizontalAdvance(sample) * 3 / 2);
    EXPECT_NEAR(QFontMetricsF(MapFont(QStringLiteral("Arial"), 12, 7, 400)).averageCharWidth(), 7.0, 1.0);
}

TEST(Fonts, WeightSelectsBoldFace) {
    EXPECT_EQ(QFontInfo(MapFont(QStringLiteral("Arial"), 14, 0, 700)).weight(), 700);
    EXPECT_EQ(QFontInfo(MapFont(QStringLiteral("Arial"), 14, 0, 0)).weight(), 400);
}

TEST(Fonts, PointsToPixelsAt96Dpi) {
    EXPECT_EQ(PointsToPixels(9), 12);
    EXPECT_EQ(PointsToPixels(12), 16);
    EXPECT_EQ(PointsToPixels(10), 13);
}
