#include <gtest/gtest.h>

#include <QFontInfo>
#include <QImage>
#include <QPainter>
#include <functional>
#include <optional>

#include "platform/QPainterSurface.h"

namespace {

constexpr QRgb kWhite = 0xffffffff;

QImage WhiteImage(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::white);
    return img;
}

// A white image of `w` x `h` after `draw` drew on it through a surface.
QImage Drawn(int w, int h, const std::function<void(QPainterSurface&)>& draw) {
    QImage img = WhiteImage(w, h);
    {
        QPainter p(&img);
        QPainterSurface s(p);
        draw(s);
    }
    return img;
}

bool Painted(const QImage& img, int x, int y) { return img.pixel(x, y) != kWhite; }

// The string of one pixel row, '#' for painted, '.' for white: failures then
// show the row as it was drawn.
std::string Row(const QImage& img, int y, int x0, int x1) {
    std::string s;
    for (int x = x0; x < x1; ++x) s += Painted(img, x, y) ? '#' : '.';
    return s;
}

struct Box {
    int left, top, right, bottom;  // inclusive
};
std::optional<Box> PaintedBox(const QImage& img) {
    std::optional<Box> box;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (Painted(img, x, y)) {
                if (!box) box = Box{x, y, x, y};
                box->left = std::min(box->left, x);
                box->top = std::min(box->top, y);
                box->right = std::max(box->right, x);
                box->bottom = std::max(box->bottom, y);
            }
    return box;
}

}  // namespace

TEST(QPainterSurface, LineLeavesItsEndPointUnpaintedOnScreen) {
    const QImage img = Drawn(40, 40, [&](QPainterSurface& s) {
        s.MoveTo(0, 0);
        s.LineTo(10, 0);   // horizontal
        s.MoveTo(0, 5);
        s.LineTo(0, 15);   // vertical
        s.MoveTo(20, 20);
        s.LineTo(25, 25);  // diagonal
        s.MoveTo(30, 30);
        s.LineTo(30, 30);  // empty
    });
    EXPECT_EQ(Row(img, 0, 0, 14), "##########....");
    for (int y = 5; y < 15; ++y) EXPECT_TRUE(Painted(img, 0, y)) << y;
    EXPECT_FALSE(Painted(img, 0, 15));
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(Painted(img, 20 + i, 20 + i)) << i;
    EXPECT_FALSE(Painted(img, 25, 25));
    EXPECT_FALSE(Painted(img, 30, 30));
}

TEST(QPainterSurface, LineToContinuesFromTheLastEndPoint) {
    const QImage img = Drawn(20, 20, [&](QPainterSurface& s) {
        s.MoveTo(2, 2);
        s.LineTo(8, 2);
        s.LineTo(8, 9);
    });
    EXPECT_EQ(Row(img, 2, 0, 10), "..#######.");  // the corner comes from the second segment
    EXPECT_TRUE(Painted(img, 8, 8));
    EXPECT_FALSE(Painted(img, 8, 9));
}

TEST(QPainterSurface, PensDrawInTheirColourAndStyle) {
    const QImage img = Drawn(40, 10, [&](QPainterSurface& s) {
        const Pen grid{PenStyle::Dot, 1, {100, 100, 100}};
        const Pen trace{PenStyle::Solid, 1, {255, 0, 0}};
        const Pen old = s.SelectPen(grid);
        EXPECT_EQ(old, Pen{});  // the default pen is solid black, width 1
        s.MoveTo(0, 1);
        s.LineTo(30, 1);
        EXPECT_EQ(s.SelectPen(trace), grid);
        s.MoveTo(0, 3);
        s.LineTo(30, 3);
        s.SelectPen(old);
        s.MoveTo(0, 5);
        s.LineTo(30, 5);
    });
    EXPECT_EQ(Row(img, 1, 0, 31), "###...###...###...###...###....");
    EXPECT_EQ(img.pixel(0, 1), qRgb(100, 100, 100));
    EXPECT_EQ(Row(img, 3, 0, 31), std::string(30, '#') + ".");
    EXPECT_EQ(img.pixel(12, 3), qRgb(255, 0, 0));
    EXPECT_EQ(img.pixel(12, 5), qRgb(0, 0, 0));
    EXPECT_FALSE(Painted(img, 12, 2));  // one pixel wide
    EXPECT_FALSE(Painted(img, 12, 4));
}

TEST(QPainterSurface, FillCoversTheRectangleWithoutRightAndBottomEdges) {
    const QImage img = Drawn(20, 20, [&](QPainterSurface& s) {
        s.FillRect(2, 3, 7, 9, {0, 0, 255});
    });
    const auto box = PaintedBox(img);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->left, 2);
    EXPECT_EQ(box->top, 3);
    EXPECT_EQ(box->right, 6);
    EXPECT_EQ(box->bottom, 8);
    EXPECT_EQ(img.pixel(4, 5), qRgb(0, 0, 255));
}

// The printed page's mapping: logical (0,0) at device (300,300), 5 device
// units per logical unit. Checked on an image so the pixels can be read back.
TEST(QPainterSurface, PrinterMappingPlacesFillsAndWidensPens) {
    const QImage img = Drawn(420, 420, [&](QPainterSurface& s) {
        s.SetMapping(Mapping::Printer());
        EXPECT_EQ(s.CurrentMapping(), Mapping::Printer());
        EXPECT_EQ(s.Transform().map(QPoint(0, 0)), QPoint(300, 300));
        EXPECT_EQ(s.Transform().map(QPoint(360, 100)), QPoint(2100, 800));
        EXPECT_EQ(s.Transform().map(QPoint(0, 200)), QPoint(300, 1300));
        s.FillRect(2, 3, 4, 4, {0, 0, 0});  // device (310,315)-(320,320)
        s.SelectPen({PenStyle::Dot, 1, {0, 0, 0}});
        s.MoveTo(-50, -30);                  // device (50,150) to (150,150)
        s.LineTo(-30, -30);
    });
    EXPECT_FALSE(Painted(img, 309, 317));
    EXPECT_TRUE(Painted(img, 310, 315));
    EXPECT_TRUE(Painted(img, 319, 319));
    EXPECT_FALSE(Painted(img, 320, 317));
    EXPECT_FALSE(Painted(img, 315, 320));
    // Width 1 in logical units is 5 device units; a pen that wide is solid.
    for (int x = 55; x < 145; ++x) ASSERT_TRUE(Painted(img, x, 150)) << x;
    EXPECT_TRUE(Painted(img, 100, 148));
    EXPECT_TRUE(Painted(img, 100, 152));
    EXPECT_FALSE(Painted(img, 100, 155));
    EXPECT_FALSE(Painted(img, 100, 145));
}

TEST(QPainterSurface, ScreenMappingIsOnePixelPerUnitFromTheTopLeft) {
    const QImage img = Drawn(400, 120, [&](QPainterSurface& s) {
        s.SetMapping(Mapping::Screen());
        s.MoveTo(359, 0);
        s.LineTo(359, 100);
        s.FillRect(0, 99, 1, 100, {255, 0, 0});
    });
    EXPECT_TRUE(Painted(img, 359, 0));
    EXPECT_TRUE(Painted(img, 359, 99));
    EXPECT_FALSE(Painted(img, 359, 100));
    EXPECT_FALSE(Painted(img, 360, 50));
    EXPECT_EQ(img.pixel(0, 99), qRgb(255, 0, 0));
    EXPECT_FALSE(Painted(img, 1, 99));
}

TEST(QPainterSurface, TextIsPlacedByItsTopLeftCornerInItsColour) {
    struct Case {
        const char* name;
        Mapping mapping;
        int x, y;            // logical
        int devX, devY;      // where the text cell's corner lands
        int cellHeight;      // device pixels
    };
    const Case cases[] = {
        {"screen", Mapping::Screen(), 10, 20, 10, 20, 14},
        {"printer", Mapping::Printer(), -40, -40, 100, 100, 70},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage img = Drawn(400, 260, [&](QPainterSurface& s) {
            s.SetMapping(c.mapping);
            s.SelectFont({QStringLiteral("Arial"), 14, 0, 400});
            s.SetTextColor({255, 0, 0});
            s.SetBkTransparent();
            s.TextOut(c.x, c.y, QStringLiteral("Hxg"));
        });
        const auto box = PaintedBox(img);
        ASSERT_TRUE(box);
        // Nothing above or left of the corner; the ink starts close below and
        // right of it (the cell's top holds the internal leading) and the
        // descender stays inside the cell.
        EXPECT_GE(box->top, c.devY);
        EXPECT_LE(box->top, c.devY + c.cellHeight / 4);
        EXPECT_GE(box->left, c.devX);
        EXPECT_LE(box->left, c.devX + c.cellHeight / 7);
        EXPECT_LT(box->bottom, c.devY + c.cellHeight + 1);
        EXPECT_GT(box->bottom, c.devY + c.cellHeight * 3 / 4);
        // Transparent: no background box, and the ink is red.
        bool red = false;
        for (int y = box->top; y <= box->bottom; ++y)
            for (int x = box->left; x <= box->right; ++x) {
                const QRgb px = img.pixel(x, y);
                if (px != kWhite && qRed(px) > 200 && qGreen(px) < 60) red = true;
            }
        EXPECT_TRUE(red);
    }
}

TEST(QPainterSurface, OpaqueTextPaintsItsCellBackground) {
    QImage img(100, 40, QImage::Format_RGB32);
    img.fill(Qt::black);
    {
        QPainter p(&img);
        QPainterSurface s(p);
        s.SelectFont({QStringLiteral("Arial"), 14, 0, 400});
        s.TextOut(10, 10, QStringLiteral("H"));
    }
    EXPECT_EQ(img.pixel(10, 10), kWhite);   // the cell's top-left corner
    EXPECT_EQ(img.pixel(9, 10), qRgb(0, 0, 0));
    EXPECT_EQ(img.pixel(10, 9), qRgb(0, 0, 0));
}

TEST(QPainterSurface, FontsResolveToInstalledFamiliesAtTheirCellHeight) {
    struct Case {
        QString face;
        QString family;
    };
    const Case cases[] = {
        {QStringLiteral("Arial"), QStringLiteral("Liberation Sans")},
        {QStringLiteral("System"), QStringLiteral("Liberation Sans")},             // a device face
        {QStringLiteral("NoSuchPrinterFace"), QStringLiteral("Liberation Sans")},
        {QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("IPAPGothic")},
    };
    QImage img = WhiteImage(10, 10);
    QPainter p(&img);
    QPainterSurface s(p);
    SurfaceCache families;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.face.toStdString());
        EXPECT_EQ(families.FaceFor(c.face), c.family);
        s.SelectFont({c.face, 14, 0, 400});
        EXPECT_EQ(QFontInfo(s.DeviceFont()).family(), c.family);
        const QFontMetricsF m(s.DeviceFont(), &img);
        EXPECT_NEAR(m.height(), 14.0, 1.0);
    }
    // The selected font is reported back as it was asked for.
    const Font bold{QStringLiteral("Arial"), 20, 0, 700};
    const Font previous = s.SelectFont(bold);
    EXPECT_EQ(previous.face, QStringLiteral("ＭＳ Ｐゴシック"));
    EXPECT_EQ(s.CurrentFont(), bold);
    EXPECT_TRUE(QFontInfo(s.DeviceFont()).bold());
}

TEST(QPainterSurface, FontWidthStretchesTheAverageCharacter) {
    QImage img = WhiteImage(10, 10);
    QPainter p(&img);
    QPainterSurface s(p);
    s.SetMapping(Mapping::Printer());
    // What printing selects: the device font at height 12, width 7 logical.
    const Font device = s.CurrentFont();
    Font printFont = device;
    printFont.height = 12;
    printFont.width = 7;
    s.SelectFont(printFont);
    const QFontMetricsF m(s.DeviceFont(), &img);
    EXPECT_NEAR(m.height(), 60.0, 3.0);
    EXPECT_NEAR(m.horizontalAdvance(QStringLiteral("abcdefghijklmnopqrstuvwxyz")) / 26.0, 35.0, 6.0);
    s.SelectFont({printFont.face, 12, 0, 400});
    const QFontMetricsF natural(s.DeviceFont(), &img);
    EXPECT_LT(natural.horizontalAdvance(QStringLiteral("abcdefghijklmnopqrstuvwxyz")),
              m.horizontalAdvance(QStringLiteral("abcdefghijklmnopqrstuvwxyz")));
}

TEST(QPainterSurface, RestoresThePaintersStateWhenDone) {
    QImage img = WhiteImage(10, 10);
    QPainter p(&img);
    const QPen before(Qt::green, 3);
    p.setPen(before);
    {
        QPainterSurface s(p);
        s.SelectPen({PenStyle::Dot, 1, {1, 2, 3}});
        s.SelectFont({QStringLiteral("Arial"), 30, 0, 400});
    }
    EXPECT_EQ(p.pen(), before);
}

// Thin lines are queued and drawn together; every line must come out exactly
// as a QPainter::drawLine call of its own draws it, whatever the pen.
TEST(QPainterSurface, QueuedThinLinesMatchLinesDrawnOneByOne) {
    struct Segment {
        int x1, y1, x2, y2;
    };
    // A trace-like run of short joined segments, steep and flat diagonals,
    // lines in every direction, a zero-length one and one leaving the image.
    std::vector<Segment> segments;
    for (int i = 0; i < 300; ++i)
        segments.push_back({i, 50 + (i * 37) % 41 - 20, i + 1, 50 + ((i + 1) * 37) % 41 - 20});
    const Segment more[] = {{5, 5, 150, 95}, {150, 95, 5, 5}, {10, 90, 300, 88}, {299, 3, 299, 97},
                            {40, 40, 40, 40}, {250, 20, 420, 60}, {0, 99, 359, 99}, {7, 0, 9, 99},
                            // along and just beyond the edges, where Qt starts clipping
                            {0, 100, 360, 100}, {360, 0, 360, 100}, {361, 100, 361, 0}, {362, 0, 362, 100},
                            {-1, 50, -1, 0}, {-2, 0, -2, 100}, {0, -1, 360, -1}, {360, -2, 0, -2},
                            {300, 101, 359, 80}, {300, 80, 359, 102}, {-1, 20, 40, -1}, {40, -1, -2, 60}};
    segments.insert(segments.end(), std::begin(more), std::end(more));
    // Noise: short and long lines in every direction, some leaving the image.
    uint32_t seed = 12345;
    auto next = [&seed](int n) {
        seed = seed * 1103515245u + 12345u;
        return int((seed >> 16) % uint32_t(n));
    };
    for (int i = 0; i < 600; ++i) {
        const int x = next(380) - 10, y = next(120) - 10;
        const int len = i % 3 == 0 ? 60 : 6;
        segments.push_back({x, y, x + next(2 * len + 1) - len, y + next(2 * len + 1) - len});
    }
    // Last, on top of everything: down (or right), a line Qt clips away
    // whole just beyond each edge, then up (or left). The third line must
    // not be drawn as if it came right after the first.
    const Segment turns[] = {{100, 20, 107, 60}, {362, 50, 363, 50}, {120, 60, 127, 20},
                             {130, 20, 137, 60}, {50, 102, 51, 102}, {140, 60, 147, 20},
                             {150, 50, 190, 57}, {-2, 40, -2, 45}, {200, 57, 160, 50},
                             {210, 50, 250, 57}, {30, -2, 30, -3}, {260, 57, 220, 50}};
    segments.insert(segments.end(), std::begin(turns), std::end(turns));

    struct Case {
        const char* name;
        Pen pen;
        QPoint shift;  // the painter's translation, as the form sets it per pane
    };
    const Case cases[] = {
        {"solid", {PenStyle::Solid, 1, {255, 0, 0}}, {0, 0}},
        {"dotted", {PenStyle::Dot, 1, {100, 100, 100}}, {0, 0}},
        {"solid, shifted", {PenStyle::Solid, 1, {0, 0, 255}}, {30, -20}},
        {"dotted, shifted", {PenStyle::Dot, 1, {0, 200, 0}}, {-15, 12}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage queued(360, 100, QImage::Format_ARGB32_Premultiplied);
        queued.fill(Qt::white);
        QImage single = queued;
        {
            QPainter p(&queued);
            p.translate(c.shift);
            QPainterSurface s(p);
            s.SelectPen(c.pen);
            for (const Segment& g : segments) {
                s.MoveTo(g.x1, g.y1);
                s.LineTo(g.x2, g.y2);
            }
        }
        {
            QPainter p(&single);
            p.translate(c.shift);
            QPen pen(QColor(c.pen.color.r, c.pen.color.g, c.pen.color.b));
            pen.setCosmetic(true);
            pen.setWidth(1);
            pen.setCapStyle(Qt::FlatCap);
            if (c.pen.style == PenStyle::Dot) pen.setDashPattern({3, 3});
            p.setPen(pen);
            for (const Segment& g : segments)
                if (g.x1 != g.x2 || g.y1 != g.y2) p.drawLine(g.x1, g.y1, g.x2, g.y2);
        }
        int differing = 0;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 360; ++x)
                if (queued.pixel(x, y) != single.pixel(x, y) && differing++ < 10)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << "): " << std::hex << queued.pixel(x, y)
                                  << " drawn one by one: " << single.pixel(x, y);
        EXPECT_EQ(differing, 0);
    }
}

// Queued lines keep their place among the other drawing: a fill, a text and
// a pen change after a line paint over it or after it, as they were called.
TEST(QPainterSurface, QueuedLinesAreDrawnBeforeWhatFollowsThem) {
    const QImage img = Drawn(60, 40, [&](QPainterSurface& s) {
        s.MoveTo(0, 5);
        s.LineTo(60, 5);                    // black line ...
        s.FillRect(10, 0, 20, 10, {0, 0, 255});  // ... covered by a blue fill
        s.SelectPen({PenStyle::Solid, 1, {255, 0, 0}});
        s.MoveTo(15, 0);
        s.LineTo(15, 40);                   // red line over the fill
        s.SelectFont({QStringLiteral("Arial"), 14, 0, 400});
        s.TextOut(30, 20, QStringLiteral("HHHH"));  // black text ...
        s.MoveTo(30, 25);
        s.LineTo(60, 25);                   // ... with a red line through it
    });
    EXPECT_EQ(img.pixel(5, 5), qRgb(0, 0, 0));
    EXPECT_EQ(img.pixel(12, 5), qRgb(0, 0, 255));
    EXPECT_EQ(img.pixel(15, 5), qRgb(255, 0, 0));
    EXPECT_EQ(img.pixel(15, 30), qRgb(255, 0, 0));
    EXPECT_EQ(img.pixel(32, 25), qRgb(255, 0, 0));
    EXPECT_EQ(img.pixel(50, 25), qRgb(255, 0, 0));
}

// Selecting a font again (from the surface's cache) gives the same font as
// the first time, also after other sizes and mappings were resolved between.
TEST(QPainterSurface, FontsSelectedAgainResolveAsTheFirstTime) {
    QImage img = WhiteImage(10, 10);
    QPainter p(&img);
    QPainterSurface s(p);
    const Font arial{QStringLiteral("Arial"), 14, 0, 400};
    s.SelectFont(arial);
    const QFont first = s.DeviceFont();
    s.SetMapping(Mapping::Printer());
    s.SelectFont(arial);
    const QFont printed = s.DeviceFont();
    EXPECT_NE(printed.pixelSize(), first.pixelSize());
    s.SelectFont({QStringLiteral("Arial"), 20, 0, 700});
    s.SetMapping(Mapping::Screen());
    s.SelectFont(arial);
    EXPECT_EQ(s.DeviceFont(), first);
    EXPECT_EQ(s.DeviceFont().pixelSize(), first.pixelSize());
    s.SetMapping(Mapping::Printer());
    EXPECT_EQ(s.DeviceFont(), printed);
}

// Texts drawn again come from the glyph runs the surface keeps: on images
// (see-through and opaque) the pixels are exactly what QPainter::drawText
// draws with the same font at the same baseline, for the fonts the panes and
// the printed page use, Japanese text (from the fallback font), texts in the
// opaque mode and a text drawn a second time from the cache.
TEST(QPainterSurface, CachedTextsDrawTheSamePixelsAsDrawText) {
    struct Case {
        const char* name;
        Font font;
        Mapping mapping;
        bool transparent;
    };
    const Font device{QStringLiteral("System"), 16, 0, 700};
    const Case cases[] = {
        {"pane font", {QStringLiteral("Arial"), 14, 0, 400}, Mapping::Screen(), true},
        {"device font, opaque", device, Mapping::Screen(), false},
        {"form font", {QStringLiteral("ＭＳ Ｐゴシック"), 12, 0, 400}, Mapping::Screen(), true},
        {"printing font, printer mapping", {QStringLiteral("System"), 12, 7, 700}, Mapping::Printer(), true},
    };
    const QString texts[] = {
        QStringLiteral("  5513"), QStringLiteral("9.070ms"), QStringLiteral("-10000"),
        QStringLiteral("Waiting for trigger..."), QStringLiteral("21533Hz"),
        QStringLiteral("印刷ｼﾞｮﾌﾞを開始できませんでした。"), QStringLiteral("Lch  Input"),
    };
    for (const QImage::Format format : {QImage::Format_ARGB32_Premultiplied, QImage::Format_RGB32})
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            QImage cached(900, 600, format), direct(900, 600, format);
            cached.fill(Qt::transparent);
            direct.fill(Qt::transparent);
            SurfaceCache cache;
            QFont font;
            int ascent = 0;
            for (int pass = 0; pass < 3; ++pass) {  // the second pass caches, the third draws from it
                cached.fill(Qt::transparent);
                QPainter p(&cached);
                QPainterSurface s(p, cache);
                s.SetMapping(c.mapping);
                s.SelectFont(c.font);
                s.SetTextColor({200, 30, 40});
                if (c.transparent) s.SetBkTransparent();
                const bool printer = c.mapping == Mapping::Printer();
                for (int i = 0; i < int(std::size(texts)); ++i)
                    s.TextOut(printer ? -50 : 3 + i % 2, printer ? -50 + 14 * i : 5 + 30 * i, texts[i]);
                font = s.DeviceFont();
                ascent = QFontMetrics(font, &cached).ascent();
            }
            {
                QPainter p(&direct);
                p.setFont(font);
                const QFontMetrics m(font, &direct);
                for (int i = 0; i < int(std::size(texts)); ++i) {
                    const bool printer = c.mapping == Mapping::Printer();
                    const QPoint topLeft = printer ? QPoint(50, 50 + 70 * i) : QPoint(3 + i % 2, 5 + 30 * i);
                    if (!c.transparent)
                        p.fillRect(QRect(topLeft, QSize(m.horizontalAdvance(texts[i]), m.height())), Qt::white);
                    p.setPen(QColor(200, 30, 40));
                    p.drawText(topLeft + QPoint(0, ascent), texts[i]);
                }
            }
            EXPECT_TRUE(cached == direct);
        }
}

// The ink record holds every pixel a drawing put down (in the device's
// pixels, the painter's shift included): lines thin, dotted and wide, fills,
// and texts see-through and opaque. A scaled painter's drawing has no
// record but "everywhere".
TEST(QPainterSurface, InkRecordHoldsEveryPixelDrawn) {
    QImage img(400, 300, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    InkRecord ink;
    SurfaceCache cache;  // texts from glyph runs (from the third drawing), whose extent is known
    for (int pass = 0; pass < 3; ++pass) {
        img.fill(Qt::transparent);
        ink.Clear();
        QPainter p(&img);
        p.translate(60, 40);
        QPainterSurface s(p, cache);
        s.RecordInk(&ink);
        s.SelectPen({PenStyle::Dot, 1, {0, 128, 0}});
        s.MoveTo(-30, 10);
        s.LineTo(200, 10);
        s.SelectPen({PenStyle::Solid, 1, {255, 0, 0}});
        s.MoveTo(5, 150);
        s.LineTo(5, 20);
        s.LineTo(100, 60);
        s.SetMapping(Mapping::Printer());  // 5 device pixels per unit: wide pens
        s.MoveTo(-55, -50);
        s.LineTo(-40, -30);
        s.SetMapping(Mapping::Screen());
        s.FillRect(250, 200, 270, 230, {0, 0, 255});
        s.SelectFont({QStringLiteral("Arial"), 14, 0, 400});
        s.SetTextColor({0, 0, 0});
        s.TextOut(-55, 180, QStringLiteral("-10000"));  // opaque
        s.SetBkTransparent();
        s.TextOut(150, -35, QStringLiteral("Waiting for trigger..."));
        s.SelectFont({QStringLiteral("ＭＳ Ｐゴシック"), 12, 0, 400});
        s.TextOut(240, 120, QStringLiteral("印刷"));
    }
    EXPECT_FALSE(ink.everywhere);
    ASSERT_GT(ink.count, 0);
    int drawn = 0, outside = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            if (qAlpha(img.pixel(x, y)) == 0) continue;
            ++drawn;
            bool held = false;
            for (int i = 0; i < ink.count; ++i) held |= ink.rects[i].contains(x, y);
            if (!held) ++outside;
        }
    EXPECT_GT(drawn, 500);
    EXPECT_EQ(outside, 0);

    InkRecord scaled;
    {
        QPainter p(&img);
        p.scale(2, 2);
        QPainterSurface s(p);
        s.RecordInk(&scaled);
        s.MoveTo(0, 0);
        s.LineTo(10, 10);
    }
    EXPECT_TRUE(scaled.everywhere);
}
