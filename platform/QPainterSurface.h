// A PaneSurface that paints with a QPainter on any paint device: a pane
// widget, a QImage or a QPrinter.
//
// Logical coordinates are mapped to device coordinates by the anisotropic
// mapping (device = viewportOrg + (logical - windowOrg) * viewportExt /
// windowExt), held as a QTransform and applied to every point here; the
// painter's own world transform is left as the caller set it. Pen widths and
// font sizes are converted to device units at selection time.
//
// Pens: the width is in logical units and scales with the mapping, as a pen
// created with a width does on the classic drawing layers. Width 0 is always
// one device pixel. A one-device-pixel pen is drawn thin, without its end
// point, and its dotted style is 3 pixels on, 3 off. A wider pen (for example
// width 1 on the printed page, where it becomes 5 device units) is drawn solid
// whatever its style, with round ends and joins, because a dotted style only
// exists for pens one device unit wide.
//
// Fonts: Font::height is the character cell height (ascent + descent) in
// logical units; a negative height is the em height instead; 0 means 16.
// Font::width is the average character width in logical units, approximated
// with QFont::setStretch; 0 keeps the face's own aspect. Face names are mapped
// to installed fonts: "Arial" -> Liberation Sans, "ＭＳ Ｐゴシック" ->
// IPAPGothic, and any face not installed (a printer's own face, "System")
// -> Liberation Sans (see SurfaceCache::FaceFor).
//
// The painter's state is saved on construction and restored on destruction.
//
// Speed (the display tick draws both panes several times a second): on an
// image, thin lines are queued and drawn together by one QPainter::drawLines
// call, just before anything else is drawn, the pen changes or the surface
// ends; a queue is cut where Qt would draw a line differently inside one call
// than on its own (see LineTo), so every pixel is what separate calls give. A
// caller that reads the device while the surface is alive may not see the
// last lines yet. Resolved fonts (with their ascent) and pens are kept in a
// SurfaceCache that the surface's owner keeps from one drawing to the next
// (a surface given none keeps its own for its lifetime), so selecting a pen
// or a font again costs no font matching and no heap allocation, and the
// painter's font is set only when it changed. Texts are shaped once per font
// and kept there too (the panes' texts change with the settings, not with
// the signal): on an image painted without scaling, by a surface given its
// owner's cache, a text drawn again (from its third drawing on: the second
// shapes it for the cache) is drawn from its glyph runs, the glyphs
// and positions QPainter::drawText would give the paint engine, so the
// pixels are the same (a test compares them); elsewhere (printers, PDF, SVG,
// scaled painters, one-off surfaces) drawText draws it.
//
// Ink: a caller that redraws the same device again and again can ask where
// a drawing put its pixels (RecordInk), to clear and compare only there.
#pragma once

#include <QFont>
#include <QLine>
#include <QPen>
#include <QRect>
#include <QTransform>
#include <array>
#include <memory>

#include "platform/PaneSurface.h"

class QPainter;

// The pens and fonts surfaces made, for the next surfaces of the same owner.
// A handful are in use (grid, cursor, trace and text pens; the device font,
// the pane font and the printing font), so a few slots each suffice; when
// full, the oldest slot is replaced. GUI thread only; destroy it before the
// application object (it holds QFonts).
class SurfaceCache {
public:
    SurfaceCache();
    ~SurfaceCache();
    SurfaceCache(const SurfaceCache&) = delete;
    SurfaceCache& operator=(const SurfaceCache&) = delete;

    struct Slots;
    Slots& Get() { return *m_slots; }

    // The installed family a face name is drawn with (see QPainterSurface).
    // Registers the bundled system font files with Qt and reads the
    // installed families on first use.
    QString FaceFor(const QString& face);

private:
    std::unique_ptr<Slots> m_slots;
};

// Where a drawing put its pixels, in device pixels of the painter's device:
// a few rectangles that together hold every pixel drawn (they may hold more,
// never less). When more rectangles come than it has room for, the last one
// grows to hold the rest.
struct InkRecord {
    static constexpr int kMaxRects = 32;
    std::array<QRect, kMaxRects> rects{};
    int count = 0;
    bool everywhere = false;  // something was drawn whose extent is not known

    void Clear() {
        count = 0;
        everywhere = false;
    }
    void Add(const QRect& r) {
        if (r.isEmpty()) return;
        if (count < kMaxRects)
            rects[count++] = r;
        else
            rects[kMaxRects - 1] |= r;
    }
};

class QPainterSurface : public PaneSurface {
public:
    // `deviceFont` is what CurrentFont() reports before any SelectFont: the
    // device's own font, which printing copies and resizes. `cache` (not
    // owned) keeps pens and fonts beyond this surface; nullptr: the surface
    // keeps its own.
    explicit QPainterSurface(QPainter& painter,
                             Font deviceFont = Font{QStringLiteral("System"), 16, 0, 700},
                             SurfaceCache* cache = nullptr);
    // The device font above, with `cache`.
    QPainterSurface(QPainter& painter, SurfaceCache& cache)
        : QPainterSurface(painter, Font{QStringLiteral("System"), 16, 0, 700}, &cache) {}
    ~QPainterSurface() override;
    QPainterSurface(const QPainterSurface&) = delete;
    QPainterSurface& operator=(const QPainterSurface&) = delete;

    void SetMapping(const Mapping& m) override;
    Mapping CurrentMapping() const override { return m_mapping; }
    Pen SelectPen(const Pen& pen) override;
    Font SelectFont(const Font& font) override;
    Font CurrentFont() const override { return m_font; }
    void MoveTo(int x, int y) override;
    void LineTo(int x, int y) override;
    void SetTextColor(Rgb color) override;
    void SetBkTransparent() override { m_transparent = true; }
    void TextOut(int x, int y, const QString& text) override;
    void FillRect(int left, int top, int right, int bottom, Rgb color) override;
    void DrawImage(int x, int y, const QImage& image) override;

    // The logical-to-device transform of the current mapping.
    const QTransform& Transform() const { return m_transform; }
    // The QFont the current Font resolved to, sized in device pixels.
    const QFont& DeviceFont() const { return m_deviceFont; }

    // From now on, notes in `record` (not owned, may be nullptr) where
    // everything drawn lands; complete once the surface is destroyed.
    void RecordInk(InkRecord* record);

    // Direction of a thin line as Qt's line drawing sees it.
    enum class LineDir : uint8_t { None, Down, Up, Right, Left };

private:
    QPoint Map(int x, int y) const;
    void ApplyPen();
    void ResolveFont();
    // Draws the queued thin lines.
    void FlushLines();
    // On an image: clips to the whole image, which lets Qt draw thin lines
    // on its fast path (no pixel changes).
    void ClipToDevice();
    // Notes `r` (the painter's logical pixels) in the ink record.
    void Ink(const QRect& r);

    std::unique_ptr<SurfaceCache> m_ownCache;  // when the owner gave none
    SurfaceCache& m_owner;
    SurfaceCache::Slots& m_cache;
    QPainter& m_painter;
    Mapping m_mapping = Mapping::Screen();
    QTransform m_transform;
    bool m_identity = true;          // m_transform maps every point onto itself
    Pen m_pen{};
    Font m_font;
    QFont m_deviceFont;
    uint64_t m_fontId = 0;           // m_deviceFont's entry in the cache
    int m_fontAscent = 0;            // of m_deviceFont on this device, in pixels
    bool m_glyphRuns = false;        // texts are drawn from their cached glyph runs
    bool m_painterHasFont = false;   // the painter's font is m_deviceFont
    bool m_thinPen = false;          // the painter's pen is one device pixel wide
    Rgb m_textColor{};
    QPen m_textPen;                  // m_textColor as a pen, for text
    bool m_transparent = false;
    int m_x = 0, m_y = 0;

    static constexpr int kQueueSize = 256;
    QLine m_queued[kQueueSize];
    int m_queuedCount = 0;
    LineDir m_lastQueuedDir = LineDir::None;
    // Where both ends of a queued line must lie, in the surface's device
    // coordinates; empty when lines are not queued at all.
    QRect m_queueBounds;

    InkRecord* m_ink = nullptr;
    QPoint m_inkOffset;              // painter's logical pixels -> device pixels
    bool m_inkExact = false;         // the painter's transform is such a shift
    // The lines' extent (logical pixels) since RecordInk; empty when none.
    int m_lineLeft = 0, m_lineTop = 0, m_lineRight = -1, m_lineBottom = -1;
};
