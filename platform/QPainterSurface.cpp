#include "platform/QPainterSurface.h"

#include "platform/Fonts.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QPaintEngine>
#include <QGlyphRun>
#include <QPainter>
#include <QSet>
#include <QTextLayout>
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace {

const QString kSans = QStringLiteral("Liberation Sans");
const QString kJapanese = QStringLiteral("IPAPGothic");

// ---- Caches of what the surfaces make again and again --------------------

template <typename Entry, int kSlots>
class SmallCache {
public:
    template <typename Match>
    Entry* Find(Match match) {
        for (Entry& e : m_entries)
            if (match(e)) return &e;
        return nullptr;
    }
    Entry& Insert(Entry entry) {
        if (m_entries.capacity() == 0) m_entries.reserve(kSlots);
        if (int(m_entries.size()) < kSlots) {
            m_entries.push_back(std::move(entry));
            return m_entries.back();
        }
        Entry& slot = m_entries[m_next];
        m_next = (m_next + 1) % kSlots;
        slot = std::move(entry);
        return slot;
    }
private:
    std::vector<Entry> m_entries;
    int m_next = 0;
};

struct PenEntry {
    Pen pen;
    int deviceWidth;
    QPen qpen;
};
struct TextPenEntry {
    Rgb color;
    QPen qpen;
};
struct FontEntry {
    Font font;
    double sx, sy;  // logical-to-device scale the font was sized for
    int dpi;        // the device's logical dpi (y), which font metrics use
    QFont qfont;
    int ascent;
    uint64_t id;    // names this resolved font for the shaped texts
};
// A text shaped in a resolved font: Qt's glyph runs with their glyphs placed
// relative to the start of the baseline, and the text cell's size.
struct TextEntry {
    uint64_t fontId;
    QString text;  // its own copy
    QList<QGlyphRun> runs;
    int advance, height;
    QRect inkBounds;  // around the baseline's start, where its pixels may land
};

QPen MakePen(const Pen& p, int deviceWidth) {
    QPen pen(QColor(p.color.r, p.color.g, p.color.b));
    if (deviceWidth == 1) {
        // Thin pen: one device pixel wherever it is drawn. The flat cap
        // leaves the end point unpainted.
        pen.setCosmetic(true);
        pen.setWidth(1);
        pen.setCapStyle(Qt::FlatCap);
        if (p.style == PenStyle::Dot) pen.setDashPattern({3, 3});
    } else {
        pen.setWidth(deviceWidth);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
    }
    return pen;
}

}  // namespace

struct SurfaceCache::Slots {
    SmallCache<PenEntry, 16> pens;
    SmallCache<TextPenEntry, 8> textPens;
    SmallCache<FontEntry, 16> fonts;
    // The panes draw about a dozen texts per drawing (axis values, readouts,
    // "Waiting for trigger..."); they change with the settings, not with the
    // signal.
    SmallCache<TextEntry, 48> texts;
    // Texts seen once (hashes of font and text): a text is shaped for the
    // cache when it comes again. Texts that change on every drawing (a
    // measured value) are drawn by drawText, which costs less than shaping
    // for the cache, and do not push the lasting ones out.
    std::array<size_t, 64> seen{};
    int nextSeen = 0;
    uint64_t nextFontId = 1;
    // Installed families, lower-cased, read once the bundled stand-in fonts
    // are registered (on the first font resolved).
    QSet<QString> installedFamilies;
    bool familiesRead = false;
};

SurfaceCache::SurfaceCache() : m_slots(std::make_unique<Slots>()) {}
SurfaceCache::~SurfaceCache() = default;

namespace {

const QPen& CachedPen(SurfaceCache::Slots& store, const Pen& p, int deviceWidth) {
    auto& cache = store.pens;
    if (PenEntry* e = cache.Find([&](const PenEntry& e) { return e.pen == p && e.deviceWidth == deviceWidth; }))
        return e->qpen;
    return cache.Insert({p, deviceWidth, MakePen(p, deviceWidth)}).qpen;
}

const QPen& CachedTextPen(SurfaceCache::Slots& store, Rgb color) {
    auto& cache = store.textPens;
    if (TextPenEntry* e = cache.Find([&](const TextPenEntry& e) { return e.color == color; }))
        return e->qpen;
    return cache.Insert({color, QPen(QColor(color.r, color.g, color.b))}).qpen;
}

// The QFont that draws `font` at scale (sx, sy) on `device`.
QFont MakeFont(SurfaceCache& cache, const Font& font, double sx, double sy, QPaintDevice* device) {
    const QString family = cache.FaceFor(font.face);
    QFont f(family);
    if (family != kJapanese) f.setFamilies({family, kJapanese});
    f.setWeight(QFont::Weight(std::clamp(font.weight == 0 ? 400 : font.weight, 1, 1000)));
    f.setStyleStrategy(QFont::PreferOutline);

    int pixels;
    if (font.height < 0) {
        pixels = int(std::lround(-font.height * sy));
    } else {
        // Find the em size whose ascent + descent is the asked cell height.
        const double cell = (font.height == 0 ? 16 : font.height) * sy;
        f.setPixelSize(100);
        const double perEm = QFontMetricsF(f, device).height() / 100.0;
        pixels = int(std::lround(cell / (perEm > 0 ? perEm : 1.0)));
    }
    f.setPixelSize(std::max(1, pixels));

    int stretch = 100;
    if (font.width > 0) {
        const double average = QFontMetricsF(f, device).averageCharWidth();
        if (average > 0) stretch = int(std::lround(100.0 * font.width * sx / average));
    } else if (sy > 0 && std::abs(sx - sy) > 1e-9) {
        stretch = int(std::lround(100.0 * sx / sy));
    }
    if (stretch != 100) f.setStretch(std::clamp(stretch, 1, 4000));
    return f;
}

const FontEntry& CachedFont(SurfaceCache& owner, const Font& font, double sx, double sy, QPaintDevice* device) {
    SurfaceCache::Slots& store = owner.Get();
    const int dpi = device ? device->logicalDpiY() : 0;
    auto& cache = store.fonts;
    if (FontEntry* e = cache.Find([&](const FontEntry& e) {
            return e.sx == sx && e.sy == sy && e.dpi == dpi && e.font == font;
        }))
        return *e;
    QFont f = MakeFont(owner, font, sx, sy, device);
    const int ascent = QFontMetrics(f, device).ascent();
    return cache.Insert({font, sx, sy, dpi, std::move(f), ascent, store.nextFontId++});
}

// `text` shaped in `font` on `device`, laid out as QPainter::drawText lays
// out one line of plain text: QTextLayout runs the same itemizing and
// shaping, and its glyph runs hold the glyphs and positions drawText would
// hand to the paint engine (which font of the fallback list each glyph
// comes from included).
// nullptr while the text has not been drawn before (see Slots::seen).
const TextEntry* CachedText(SurfaceCache::Slots& store, uint64_t fontId, const QFont& font, const QString& text,
                            QPaintDevice* device) {
    auto& cache = store.texts;
    if (TextEntry* e = cache.Find([&](const TextEntry& e) { return e.fontId == fontId && e.text == text; }))
        return e;
    const size_t key = qHash(text, size_t(fontId));
    if (std::find(store.seen.begin(), store.seen.end(), key) == store.seen.end()) {
        store.seen[store.nextSeen] = key;
        store.nextSeen = (store.nextSeen + 1) % int(store.seen.size());
        return nullptr;
    }
    TextEntry entry{fontId, QString(text.constData(), text.size()), {}, 0, 0, {}};
    QTextLayout layout(entry.text, font, device);
    layout.beginLayout();
    const QTextLine line = layout.createLine();
    layout.endLayout();  // one line, as wide as the text
    const qreal ascent = line.isValid() ? line.ascent() : 0;
    entry.runs = layout.glyphRuns();
    QRectF ink;
    for (QGlyphRun& run : entry.runs) {
        QList<QPointF> positions = run.positions();
        for (QPointF& p : positions) p.ry() -= ascent;
        run.setPositions(positions);
        ink |= run.boundingRect();
    }
    const QFontMetrics metrics(font, device);
    entry.advance = metrics.horizontalAdvance(entry.text);
    entry.height = metrics.height();
    // Where the text's pixels may land: its glyphs' boxes and its cell, with
    // room for what rasterizing adds (hinting, antialiasing) and more.
    const int margin = std::max(3, entry.height / 6);
    entry.inkBounds = (ink.toAlignedRect() | QRect(0, -metrics.ascent(), entry.advance, entry.height))
                          .adjusted(-margin, -margin, margin, margin);
    return &cache.Insert(std::move(entry));
}

}  // namespace

QString SurfaceCache::FaceFor(const QString& face) {
    // The form's faces map to their installed stand-ins; a face installed
    // here is used as it is; anything else (a printer's own face, "System")
    // falls back to the Arial stand-in.
    Slots& s = *m_slots;
    if (!s.familiesRead) {
        // The stand-ins' files (fonts-liberation, fonts-ipafont-gothic) are
        // normally known to fontconfig already; registering them again makes
        // the faces available even where its configuration leaves them out.
        ResolveFamily(QStringLiteral("Arial"));
        for (const QString& f : QFontDatabase::families()) s.installedFamilies.insert(f.toLower());
        s.familiesRead = true;
    }
    const QString family = ResolveFamily(face);
    if (!family.isEmpty() && s.installedFamilies.contains(family.toLower())) return family;
    return kSans;
}

QPainterSurface::QPainterSurface(QPainter& painter, Font deviceFont, SurfaceCache* cache)
    : m_ownCache(cache ? nullptr : std::make_unique<SurfaceCache>()),
      m_owner(cache ? *cache : *m_ownCache),
      m_cache(m_owner.Get()),
      m_painter(painter),
      m_font(std::move(deviceFont)),
      m_textPen(CachedTextPen(m_cache, m_textColor)) {
    m_painter.save();
    m_painter.setRenderHint(QPainter::Antialiasing, false);
    m_painter.setBrush(Qt::NoBrush);
    ClipToDevice();
    // Thin lines are queued only on an image painted without scaling (none
    // by the painter, none for a high-density screen), and only while both
    // ends lie where Qt does not clip a line: up to one pixel beyond the
    // image's left and top edges and two beyond its right and bottom ones
    // (see LineTo).
    const QTransform& world = m_painter.worldTransform();
    QPaintDevice* device = m_painter.device();
    if (device != nullptr && device->devicePixelRatio() == 1.0 && m_painter.paintEngine() != nullptr &&
        m_painter.paintEngine()->type() == QPaintEngine::Raster && world.type() <= QTransform::TxTranslate &&
        world.dx() == std::trunc(world.dx()) && world.dy() == std::trunc(world.dy())) {
        m_queueBounds =
            QRect(-int(world.dx()) - 1, -int(world.dy()) - 1, device->width() + 3, device->height() + 3);
        // Drawing cached glyph runs gives drawText's pixels here; with
        // scaling Qt would take other paths for the two. Shaping a text
        // for the cache costs more than drawText does once, so a surface
        // whose cache dies with it (a printed page, an export) draws its
        // texts with drawText.
        m_glyphRuns = cache != nullptr;
    }
    SetMapping(Mapping::Screen());
}

void QPainterSurface::ClipToDevice() {
    // Qt's raster engine draws thin lines pixel by pixel straight into the
    // image only when a rectangular clip is set; without one every pixel goes
    // through its span blender at about ten times the cost. A clip that is
    // the whole device changes no pixel. Other engines (printers, PDF,
    // preview) are left as they are so their output does not change at all.
    QPaintEngine* engine = m_painter.paintEngine();
    QPaintDevice* device = m_painter.device();
    if (engine == nullptr || device == nullptr || engine->type() != QPaintEngine::Raster) return;
    if (m_painter.hasClipping()) return;  // the caller's clip already is one
    const QTransform world = m_painter.worldTransform();
    m_painter.setWorldTransform(QTransform());
    m_painter.setClipRect(QRect(0, 0, device->width(), device->height()));
    m_painter.setWorldTransform(world);
}

QPainterSurface::~QPainterSurface() {
    FlushLines();
    if (m_lineRight >= m_lineLeft)
        Ink(QRect(QPoint(m_lineLeft, m_lineTop), QPoint(m_lineRight, m_lineBottom)));
    m_painter.restore();
}

void QPainterSurface::RecordInk(InkRecord* record) {
    m_ink = record;
    const QTransform& world = m_painter.worldTransform();
    m_inkExact = world.type() <= QTransform::TxTranslate && world.dx() == std::trunc(world.dx()) &&
                 world.dy() == std::trunc(world.dy());
    m_inkOffset = m_inkExact ? QPoint(int(world.dx()), int(world.dy())) : QPoint();
}

void QPainterSurface::Ink(const QRect& r) {
    if (m_ink == nullptr) return;
    if (m_inkExact)
        m_ink->Add(r.translated(m_inkOffset));
    else
        m_ink->everywhere = true;
}

void QPainterSurface::SetMapping(const Mapping& m) {
    m_mapping = m;
    const double sx = double(m.viewportExtX) / (m.windowExtX ? m.windowExtX : 1);
    const double sy = double(m.viewportExtY) / (m.windowExtY ? m.windowExtY : 1);
    m_transform = QTransform::fromTranslate(-m.windowOrgX, -m.windowOrgY) * QTransform::fromScale(sx, sy) *
                  QTransform::fromTranslate(m.viewportOrgX, m.viewportOrgY);
    m_identity = m_transform.type() == QTransform::TxNone;
    // Pen widths and font sizes are in logical units: realise them again.
    ApplyPen();
    ResolveFont();
}

QPoint QPainterSurface::Map(int x, int y) const {
    // One pixel per unit with the origin in place (the screen panes): the
    // general mapping below would give the same point.
    if (m_identity) return {x, y};
    const QPointF p = m_transform.map(QPointF(x, y));
    return {qRound(p.x()), qRound(p.y())};
}

Pen QPainterSurface::SelectPen(const Pen& pen) {
    Pen previous = m_pen;
    m_pen = pen;
    ApplyPen();
    return previous;
}

void QPainterSurface::ApplyPen() {
    FlushLines();
    const double scale = std::abs(m_transform.m11());
    const int deviceWidth = m_pen.width <= 0 ? 1 : std::max(1, int(std::lround(m_pen.width * scale)));
    m_thinPen = deviceWidth == 1;
    m_painter.setPen(CachedPen(m_cache, m_pen, deviceWidth));
}

Font QPainterSurface::SelectFont(const Font& font) {
    Font previous = m_font;
    m_font = font;
    ResolveFont();
    return previous;
}

void QPainterSurface::ResolveFont() {
    const FontEntry& e =
        CachedFont(m_owner, m_font, std::abs(m_transform.m11()), std::abs(m_transform.m22()), m_painter.device());
    m_fontId = e.id;
    if (m_painterHasFont && e.qfont == m_deviceFont) return;
    m_deviceFont = e.qfont;
    m_fontAscent = e.ascent;
    m_painterHasFont = false;
}

void QPainterSurface::MoveTo(int x, int y) {
    m_x = x;
    m_y = y;
}

namespace {

// The direction Qt's thin-line stroker gives a line between two device
// points: along the longer axis, from the first point to the second.
QPainterSurface::LineDir DirectionOf(QPoint a, QPoint b) {
    using D = QPainterSurface::LineDir;
    const int dx = std::abs(b.x() - a.x()), dy = std::abs(b.y() - a.y());
    if (dx < dy) return a.y() > b.y() ? D::Up : D::Down;
    return a.x() > b.x() ? D::Left : D::Right;
}

bool Opposite(QPainterSurface::LineDir a, QPainterSurface::LineDir b) {
    using D = QPainterSurface::LineDir;
    return (a == D::Up && b == D::Down) || (a == D::Down && b == D::Up) || (a == D::Left && b == D::Right) ||
           (a == D::Right && b == D::Left);
}

}  // namespace

void QPainterSurface::LineTo(int x, int y) {
    const QPoint from = Map(m_x, m_y);
    const QPoint to = Map(x, y);
    m_x = x;
    m_y = y;
    if (m_ink != nullptr) {
        // Round ends reach half the pen's width beyond the ends; a thin line
        // stays between them.
        const int reach = m_thinPen ? 2 : m_painter.pen().width() + 2;
        const int left = std::min(from.x(), to.x()) - reach, right = std::max(from.x(), to.x()) + reach;
        const int top = std::min(from.y(), to.y()) - reach, bottom = std::max(from.y(), to.y()) + reach;
        if (m_lineRight < m_lineLeft) {  // the first line
            m_lineLeft = left, m_lineTop = top, m_lineRight = right, m_lineBottom = bottom;
        } else {
            m_lineLeft = std::min(m_lineLeft, left), m_lineTop = std::min(m_lineTop, top);
            m_lineRight = std::max(m_lineRight, right), m_lineBottom = std::max(m_lineBottom, bottom);
        }
    }
    if (!m_thinPen) {
        m_painter.drawLine(from, to);
        return;
    }
    // A thin line without its end point is empty when both ends coincide.
    if (from == to) return;
    // Qt draws the lines of one drawLines call exactly as separate calls
    // would, with one exception: a line that runs the opposite way of the
    // line before it (up after down, left after right) gets half a pixel
    // more at its start. Such a line starts a new call. A line Qt has to clip
    // at the device's edge, or any line when the painter's transform is more
    // than a whole-pixel shift, is drawn on its own.
    // (QRect::contains is not inlined; this runs for every line.)
    const auto inBounds = [this](QPoint p) {
        return p.x() >= m_queueBounds.left() && p.x() <= m_queueBounds.right() && p.y() >= m_queueBounds.top() &&
               p.y() <= m_queueBounds.bottom();
    };
    if (!inBounds(from) || !inBounds(to)) {
        FlushLines();
        m_painter.drawLine(from, to);
        return;
    }
    const LineDir dir = DirectionOf(from, to);
    if (m_queuedCount == kQueueSize || Opposite(m_lastQueuedDir, dir)) FlushLines();
    m_queued[m_queuedCount++] = QLine(from, to);
    m_lastQueuedDir = dir;
}

void QPainterSurface::FlushLines() {
    if (m_queuedCount == 0) return;
    m_painter.drawLines(m_queued, m_queuedCount);
    m_queuedCount = 0;
    m_lastQueuedDir = LineDir::None;
}

void QPainterSurface::SetTextColor(Rgb color) {
    m_textColor = color;
    m_textPen = CachedTextPen(m_cache, color);
}

void QPainterSurface::TextOut(int x, int y, const QString& text) {
    FlushLines();
    const QPoint topLeft = Map(x, y);
    if (!m_painterHasFont) {
        m_painter.setFont(m_deviceFont);
        m_painterHasFont = true;
    }
    // QPainter places text by its baseline; the cell's top is one ascent above.
    const QPoint baseline(topLeft.x(), topLeft.y() + m_fontAscent);
    const TextEntry* shaped =
        m_glyphRuns && !text.isEmpty() ? CachedText(m_cache, m_fontId, m_deviceFont, text, m_painter.device())
                                       : nullptr;
    if (!m_transparent) {
        QRect cell;
        if (shaped) {
            cell = QRect(topLeft, QSize(shaped->advance, shaped->height));
        } else {
            const QFontMetrics metrics(m_deviceFont, m_painter.device());
            cell = QRect(topLeft, QSize(metrics.horizontalAdvance(text), metrics.height()));
        }
        m_painter.fillRect(cell, Qt::white);
        Ink(cell);
    }
    const QPen linePen = m_painter.pen();
    m_painter.setPen(m_textPen);
    if (shaped) {
        for (const QGlyphRun& run : shaped->runs) m_painter.drawGlyphRun(baseline, run);
        Ink(shaped->inkBounds.translated(baseline));
    } else {
        m_painter.drawText(baseline, text);
        if (m_ink != nullptr && !text.isEmpty()) m_ink->everywhere = true;
    }
    m_painter.setPen(linePen);
}

void QPainterSurface::DrawImage(int x, int y, const QImage& image) {
    FlushLines();
    const QPoint a = Map(x, y);
    const QPoint b = Map(x + image.width(), y + image.height());
    const QRect r(QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                  QSize(std::abs(b.x() - a.x()), std::abs(b.y() - a.y())));
    if (r.isEmpty()) return;
    m_painter.drawImage(r, image);
    Ink(r);
}

void QPainterSurface::FillRect(int left, int top, int right, int bottom, Rgb color) {
    FlushLines();
    const QPoint a = Map(left, top);
    const QPoint b = Map(right, bottom);
    const QRect r(QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                  QSize(std::abs(b.x() - a.x()), std::abs(b.y() - a.y())));
    if (r.isEmpty()) return;
    m_painter.fillRect(r, QColor(color.r, color.g, color.b));
    Ink(r);
}
