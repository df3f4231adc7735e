/*
 * Paints a drawing onto an SVG generator through a QPainterSurface mapped one logical unit to one
 * user unit, returning false with a reason when the size is empty or painting cannot start.
 */
#include "platform/SvgDrawing.h"

#include <QIODevice>
#include <QPainter>
#include <QSvgGenerator>

#include "platform/QPainterSurface.h"

bool WriteSvgDrawing(QIODevice& device, QSize size, const QString& title,
                     const std::function<void(PaneSurface&)>& draw, QString* error) {
    if (size.isEmpty()) {
        if (error) *error = QStringLiteral("the drawing has no size");
        return false;
    }
    QSvgGenerator generator;
    generator.setOutputDevice(&device);
    generator.setSize(size);
    generator.setViewBox(QRect(QPoint(0, 0), size));
    generator.setResolution(96);
    generator.setTitle(title);
    QPainter painter;
    if (!painter.begin(&generator)) {
        if (error) *error = QStringLiteral("the drawing could not be started");
        return false;
    }
    {
        QPainterSurface surface(painter);
        surface.SetMapping(Mapping::Screen(size.width(), size.height()));
        draw(surface);
    }
    painter.end();
    return true;
}
