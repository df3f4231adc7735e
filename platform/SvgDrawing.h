// Drawings as SVG documents: a QPainterSurface painting on Qt SVG's
// generator, so whatever draws a pane on the screen writes the same picture
// as vector lines and texts.
#pragma once

#include <QSize>
#include <QString>
#include <functional>

class PaneSurface;
class QIODevice;

// Writes an SVG document of `size` logical units into `device`: one logical
// unit is one user unit of the drawing (a pixel at 96 dpi). `draw` gets a
// surface with the screen mapping over the whole size; nothing is filled
// first. False with the reason when the drawing could not be made; write
// errors are the device's to keep (an OutputFile reports them on Finish).
bool WriteSvgDrawing(QIODevice& device, QSize size, const QString& title,
                     const std::function<void(PaneSurface&)>& draw, QString* error);
