// The small 2-D drawing interface the pane renderers draw through, in logical
// coordinates. One implementation paints with QPainter (screen pane, QImage,
// printer); RecordingSurface keeps the drawing as data for tests.
#pragma once

#include <QImage>
#include <QString>
#include <cstdint>

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

enum class PenStyle { Solid, Dot };

struct Pen {
    PenStyle style = PenStyle::Solid;
    int width = 1;
    Rgb color{};
    friend bool operator==(const Pen&, const Pen&) = default;
};

// A font as the renderers ask for it: face name as the form names it
// ("Arial", or the printer's own face), cell height and average width in
// logical units (0 = width chosen from the height), weight 400 = normal.
struct Font {
    QString face;
    int height = 0;
    int width = 0;
    int weight = 400;
    friend bool operator==(const Font&, const Font&) = default;
};

// Anisotropic mapping: device = viewportOrg + (logical - windowOrg) * viewportExt / windowExt.
struct Mapping {
    int windowOrgX = 0, windowOrgY = 0;
    int windowExtX = 1, windowExtY = 1;
    int viewportOrgX = 0, viewportOrgY = 0;
    int viewportExtX = 1, viewportExtY = 1;
    friend bool operator==(const Mapping&, const Mapping&) = default;

    // One logical unit per pixel, origin top-left, y down (a 360 x 100 pane).
    static Mapping Screen(int extX = 360, int extY = 100) {
        return {0, 0, extX, extY, 0, 0, extX, extY};
    }
    // The printed page: 5 device units per logical unit, offset (300, 300).
    static Mapping Printer() { return {0, 0, 100, 50, 300, 300, 500, 250}; }
};

class PaneSurface {
public:
    virtual ~PaneSurface() = default;

    virtual void SetMapping(const Mapping& m) = 0;
    virtual Mapping CurrentMapping() const = 0;

    // Select a pen or font; the previous one is returned so the caller can
    // select it back when done. The default pen is solid, width 1, black.
    virtual Pen SelectPen(const Pen& pen) = 0;
    virtual Font SelectFont(const Font& font) = 0;
    virtual Font CurrentFont() const = 0;

    // Lines: MoveTo sets the current point; LineTo draws to (x, y) without
    // drawing the end point itself and makes it the current point.
    virtual void MoveTo(int x, int y) = 0;
    virtual void LineTo(int x, int y) = 0;

    // Text: drawn with a transparent background when SetBkTransparent was
    // called, placed by its top-left corner. `text` may borrow the caller's
    // storage (see PaneText): it is valid during the call only, and a surface
    // that keeps it must copy its characters.
    virtual void SetTextColor(Rgb color) = 0;
    virtual void SetBkTransparent() = 0;
    virtual void TextOut(int x, int y, const QString& text) = 0;

    // Fills a logical rectangle (left, top, right, bottom; right and bottom
    // excluded) with a solid colour.
    virtual void FillRect(int left, int top, int right, int bottom, Rgb color) = 0;

    // Draws `image` (premultiplied ARGB32) with its top-left corner at the
    // logical point (x, y), a logical unit per image pixel, blended over
    // what is drawn. This default, for surfaces that keep shapes rather
    // than pixels, fills each run of equal pixels of a row (transparent
    // ones left out) with their colour as it shows over black.
    virtual void DrawImage(int x, int y, const QImage& image) {
        for (int row = 0; row < image.height(); ++row) {
            const auto* line = reinterpret_cast<const uint32_t*>(image.constScanLine(row));
            for (int col = 0; col < image.width();) {
                int end = col + 1;
                while (end < image.width() && line[end] == line[col]) ++end;
                if (line[col] >> 24)
                    FillRect(x + col, y + row, x + end, y + row + 1,
                             Rgb{uint8_t(line[col] >> 16), uint8_t(line[col] >> 8), uint8_t(line[col])});
                col = end;
            }
        }
    }
};
