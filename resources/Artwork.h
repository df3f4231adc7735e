// The shell's images, drawn in code: the tool-bar buttons (16 x 15) and the
// application icon.
#pragma once

#include <QIcon>
#include <QPixmap>

class QPainter;

namespace res {

// The button image of a tool-bar command; a null pixmap for any other id.
QPixmap ToolBarImage(int commandId);

// The application icon: a trace on a scope screen, at 16 and 32 pixels.
QIcon AppIcon();

// Draws the application icon into the square (0, 0, size, size) of `p` (any
// paint device: the icon theme's PNG sizes and its scalable SVG come from
// this drawing too).
void DrawAppIcon(QPainter& p, double size);

}  // namespace res
