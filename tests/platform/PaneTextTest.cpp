#include <gtest/gtest.h>

#include <cmath>

#include "frequency/FreqFormat.h"
#include "platform/PaneText.h"
#include "platform/RecordingSurface.h"
#include "timedomain/TimeTexts.h"

// The stack-formatted texts the renderers draw read as printf writes them,
// and as the heap QStrings the controls store for the same values.
TEST(PaneText, RendererTextsReadAsPrintfAndAsTheControlsTexts) {
    const double values[] = {0.0, -0.25, 1.0 / 3, -1234.5678, 8.1632653, 1e6, HUGE_VAL};
    for (double v : values) {
        SCOPED_TRACE(v);
        PaneText t;
        const QString ms = timetext::MsText(t, v, " ms").View();
        EXPECT_EQ(ms, QString::asprintf("%5.3f ms", v));
        EXPECT_EQ(ms, timetext::MsText(v, " ms"));
        const int i = int(std::fmax(std::fmin(v, 1e9), -1e9));
        const QString n = frequency::PaddedInt(t.Clear(), 5, i).View();
        EXPECT_EQ(n, QString::asprintf("%5d", i));
        EXPECT_EQ(n, frequency::PaddedInt(5, i));
        EXPECT_EQ(timetext::PrintfInt(t.Clear(), "%6d", i).View(), QString::asprintf("%6d", i));
        EXPECT_EQ(frequency::FixedText(t.Clear(), 6, 1, v).View(), frequency::FixedText(6, 1, v));
    }
    // Halfway values round away from zero here too.
    PaneText t;
    EXPECT_EQ(frequency::FixedText(t, 6, 0, 5512.5).Append(" Hz").View(), QStringLiteral("  5513 Hz"));
    EXPECT_EQ(frequency::FixedText(t.Clear(), 6, 0, -2.5).View(), QStringLiteral("    -3"));
}

TEST(PaneText, AppendsFormatsAndCutsAtItsCapacity) {
    PaneText t;
    t.Printf("%5d", 42).Append("ms");
    EXPECT_EQ(t.View(), QStringLiteral("   42ms"));
    EXPECT_EQ(t.Size(), 7);
    EXPECT_TRUE(t.Clear().View().isEmpty());
    for (int i = 0; i < PaneText::kCapacity + 20; ++i) t.Append("x");
    EXPECT_EQ(t.Size(), PaneText::kCapacity);
    EXPECT_EQ(t.ToQString(), QString(PaneText::kCapacity, QLatin1Char('x')));
}

// A surface that keeps what it was given must not keep the borrowed storage.
TEST(PaneText, RecordedTextOutlivesTheBuffer) {
    RecordingSurface dc;
    {
        PaneText t;
        dc.TextOut(1, 2, t.Printf("%6.1f", 12.25).View());
        t.Clear().Append("overwritten");
    }
    ASSERT_EQ(dc.texts.size(), 1u);
    EXPECT_EQ(dc.texts[0].text, QStringLiteral("  12.2"));
}
