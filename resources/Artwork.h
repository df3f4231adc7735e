// The shell's images, drawn in code: the tool-bar buttons (16 x 15) and the
// application icon.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace res {

// The button image of a tool-bar command; a null pixmap for any other id.
QPixmap ToolBarImage(int commandId);

// The application icon: a trace on a scope screen, at 16 and 32 pixels.
QIcon AppIcon();

}  // namespace res
