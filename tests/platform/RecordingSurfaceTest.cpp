/*
 * Checks that the recording surface keeps every line and text with the pen, font, colour and
 * transparency selected when it was drawn. It also checks that each Select call returns the
 * previous selection, so that selection can be put back.
 */
#include <gtest/gtest.h>

#include "platform/RecordingSurface.h"

TEST(RecordingSurface, RecordsLinesWithThePenInForceAndRestoresPrevious) {
    RecordingSurface s;
    const Pen red{PenStyle::Solid, 1, {255, 0, 0}};
    Pen old = s.SelectPen(red);
    EXPECT_EQ(old, Pen{});  // default pen: solid, 1, black
    s.MoveTo(1, 2);
    s.LineTo(10, 2);
    s.LineTo(10, 20);
    s.SelectPen(old);
    s.MoveTo(0, 0);
    s.LineTo(5, 5);
    // Three segments: a LineTo after a LineTo continues from the last end point, so segment 1 runs
    // from (10, 2) to (10, 20), drawn in red.
    ASSERT_EQ(s.lines.size(), 3u);
    EXPECT_EQ(s.lines[1].x1, 10);
    EXPECT_EQ(s.lines[1].y2, 20);
    EXPECT_EQ(s.lines[1].pen, red);
    EXPECT_EQ(s.lines[2].pen, Pen{});
    EXPECT_EQ(s.LinesWithPen(red).size(), 2u);
}

TEST(RecordingSurface, RecordsTextsWithColourFontAndTransparency) {
    RecordingSurface s;
    const Font arial{QStringLiteral("Arial"), 14, 0, 400};
    Font old = s.SelectFont(arial);
    s.SetTextColor({255, 0, 0});
    s.SetBkTransparent();
    s.TextOut(3, 4, QStringLiteral("hello"));
    s.SelectFont(old);
    const auto* t = s.FindText(QStringLiteral("hello"));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->x, 3);
    EXPECT_EQ(t->y, 4);
    EXPECT_EQ(t->font, arial);
    EXPECT_EQ(t->color, (Rgb{255, 0, 0}));
    EXPECT_TRUE(t->transparent);
    EXPECT_EQ(s.CurrentFont(), old);
}
