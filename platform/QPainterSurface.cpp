#include "platform/QPainterSurface.h"

#include "platform/Fonts.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QPainter>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <mutex>

namespace {

const QString kSans = QStringLiteral("Liberation Sans");
const QString kJapanese = QStringLiteral("IPAPGothic");

// Font files shipped by fonts-liberation and fonts-ipafont-gothic. They are
// normally known to fontconfig already; registering them again makes the
// faces available even where fontconfig's configuration leaves them out.
// Installed families, lower-cased, read once after registering the files.
const QSet<QString>& InstalledFamilies() {
    static const QSet<QString> families = [] {
        ResolveFamily(QStringLiteral("Arial"));  // registers the bundled stand-in fonts
        QSet<QString> set;
        for (const QString& f : QFontDatabase::families()) set.insert(f.toLower());
        return set;
    }();
    return families;
}

bool Installed(const QString& family) { return InstalledFamilies().contains(family.toLower()); }

}  // namespace

QString QPainterSurface::FaceFor(const QString& face) {
    // The form's faces map to their installed stand-ins; a face installed
    // here is used as it is; anything else (a printer's own face, "System")
    // falls back to the Arial stand-in.
    const QString family = ResolveFamily(face);
    if (!family.isEmpty() && Installed(family)) return family;
    return kSans;
}

QPainterSurface::QPainterSurface(QPainter& painter, Font deviceFont)
    : m_painter(painter), m_font(std::move(deviceFont)) {
    m_painter.save();
    m_painter.setRenderHint(QPainter::Antialiasing, false);
    m_painter.setBrush(Qt::NoBrush);
    SetMapping(Mapping::Screen());
}

QPainterSurface::~QPainterSurface() { m_painter.restore(); }

void QPainterSurface::SetMapping(const Mapping& m) {
    m_mapping = m;
    const double sx = double(m.viewportExtX) / (m.windowExtX ? m.windowExtX : 1);
    const double sy = double(m.viewportExtY) / (m.windowExtY ? m.windowExtY : 1);
    m_transform = QTransform::fromTranslate(-m.windowOrgX, -m.windowOrgY) * QTransform::fromScale(sx, sy) *
                  QTransform::fromTranslate(m.viewportOrgX, m.viewportOrgY);
    // Pen widths and font sizes are in logical units: realise them again.
    ApplyPen();
    ResolveFont();
}

QPoint QPainterSurface::Map(int x, int y) const {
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
    const QColor colour(m_pen.color.r, m_pen.color.g, m_pen.color.b);
    const double scale = std::abs(m_transform.m11());
    const int deviceWidth = m_pen.width <= 0 ? 1 : std::max(1, int(std::lround(m_pen.width * scale)));
    QPen pen(colour);
    if (deviceWidth == 1) {
        // Thin pen: one device pixel wherever it is drawn. The flat cap
        // leaves the end point unpainted.
        pen.setCosmetic(true);
        pen.setWidth(1);
        pen.setCapStyle(Qt::FlatCap);
        if (m_pen.style == PenStyle::Dot) pen.setDashPattern({3, 3});
    } else {
        pen.setWidth(deviceWidth);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
    }
    m_painter.setPen(pen);
}

Font QPainterSurface::SelectFont(const Font& font) {
    Font previous = m_font;
    m_font = font;
    ResolveFont();
    return previous;
}

void QPainterSurface::ResolveFont() {
    const QString family = FaceFor(m_font.face);
    QFont f(family);
    if (family != kJapanese) f.setFamilies({family, kJapanese});
    f.setWeight(QFont::Weight(std::clamp(m_font.weight == 0 ? 400 : m_font.weight, 1, 1000)));
    f.setStyleStrategy(QFont::PreferOutline);

    const double sx = std::abs(m_transform.m11());
    const double sy = std::abs(m_transform.m22());
    QPaintDevice* device = m_painter.device();
    int pixels;
    if (m_font.height < 0) {
        pixels = int(std::lround(-m_font.height * sy));
    } else {
        // Find the em size whose ascent + descent is the asked cell height.
        const double cell = (m_font.height == 0 ? 16 : m_font.height) * sy;
        f.setPixelSize(100);
        const double perEm = QFontMetricsF(f, device).height() / 100.0;
        pixels = int(std::lround(cell / (perEm > 0 ? perEm : 1.0)));
    }
    f.setPixelSize(std::max(1, pixels));

    int stretch = 100;
    if (m_font.width > 0) {
        const double average = QFontMetricsF(f, device).averageCharWidth();
        if (average > 0) stretch = int(std::lround(100.0 * m_font.width * sx / average));
    } else if (sy > 0 && std::abs(sx - sy) > 1e-9) {
        stretch = int(std::lround(100.0 * sx / sy));
    }
    if (stretch != 100) f.setStretch(std::clamp(stretch, 1, 4000));
    m_deviceFont = f;
}

void QPainterSurface::MoveTo(int x, int y) {
    m_x = x;
    m_y = y;
}

void QPainterSurface::LineTo(int x, int y) {
    const QPoint from = Map(m_x, m_y);
    const QPoint to = Map(x, y);
    m_x = x;
    m_y = y;
    // A thin line without its end point is empty when both ends coincide.
    if (from == to && m_painter.pen().isCosmetic()) return;
    m_painter.drawLine(from, to);
}

void QPainterSurface::TextOut(int x, int y, const QString& text) {
    const QPoint topLeft = Map(x, y);
    m_painter.setFont(m_deviceFont);
    const QFontMetrics metrics(m_deviceFont, m_painter.device());
    if (!m_transparent) {
        m_painter.fillRect(QRect(topLeft, QSize(metrics.horizontalAdvance(text), metrics.height())), Qt::white);
    }
    const QPen linePen = m_painter.pen();
    m_painter.setPen(QColor(m_textColor.r, m_textColor.g, m_textColor.b));
    // QPainter places text by its baseline; the cell's top is one ascent above.
    m_painter.drawText(QPoint(topLeft.x(), topLeft.y() + metrics.ascent()), text);
    m_painter.setPen(linePen);
}

void QPainterSurface::FillRect(int left, int top, int right, int bottom, Rgb color) {
    const QPoint a = Map(left, top);
    const QPoint b = Map(right, bottom);
    const QRect r(QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                  QSize(std::abs(b.x() - a.x()), std::abs(b.y() - a.y())));
    if (r.isEmpty()) return;
    m_painter.fillRect(r, QColor(color.r, color.g, color.b));
}
