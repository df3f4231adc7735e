/*
 * Draws the shell's pictures with QPainter calls instead of loading image files. One small
 * function per tool-bar command paints into a transparent 16 x 15 pixmap, and ToolBarImage picks
 * that function by command id. DrawAppIcon paints the scope-screen icon on a 32-unit design grid
 * scaled to the requested size. AppIcon renders it at 16 and 32 pixels, and the icon export tool
 * calls the same function for its SVG and PNG files.
 */
#include "resources/Artwork.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "resources/ShellResources.h"

namespace res {
namespace {

const QColor kInk(0, 0, 0);
const QColor kPaper(255, 255, 255);
const QColor kGrey(128, 128, 128);
const QColor kYellow(255, 220, 80);
const QColor kBlue(0, 0, 160);

// A sheet of paper: a white rectangle with a black outline and grey text lines on every second
// row, from 3 pixels below the top to just above the bottom edge. A 10-high page at y 0 gets lines
// at rows 3, 5 and 7, because the loop stops before row 9.
void Page(QPainter& p, int x, int y, int w, int h) {
    p.setPen(kInk);
    p.setBrush(kPaper);
    p.drawRect(x, y, w, h);
    p.setPen(kGrey);
    for (int ly = y + 3; ly < y + h - 1; ly += 2) p.drawLine(x + 2, ly, x + w - 2, ly);
}

void DrawNew(QPainter& p) {
    // The outline cuts off the top right corner at 45 degrees; the polyline then draws the fold
    // from (10, 0) down to (10, 3) and across to (13, 3).
    const QPolygon outline({{3, 0}, {10, 0}, {13, 3}, {13, 14}, {3, 14}});
    p.setPen(kInk);
    p.setBrush(kPaper);
    p.drawPolygon(outline);
    p.drawPolyline(QPolygon({{10, 0}, {10, 3}, {13, 3}}));
}

void DrawOpen(QPainter& p) {
    p.setPen(kInk);
    // The back of the folder uses the yellow darkened by QColor::darker(115). The front flap is
    // drawn afterwards in plain yellow, so it overlaps the back.
    p.setBrush(kYellow.darker(115));
    p.drawPolygon(QPolygon({{0, 3}, {5, 3}, {6, 5}, {13, 5}, {13, 13}, {0, 13}}));
    p.setBrush(kYellow);
    p.drawPolygon(QPolygon({{2, 7}, {15, 7}, {13, 13}, {0, 13}}));
}

void DrawSave(QPainter& p) {
    p.setPen(kInk);
    p.setBrush(kBlue);
    p.drawRect(1, 0, 13, 14);
    p.setBrush(kPaper);
    p.drawRect(3, 0, 9, 6);            // label
    p.setBrush(kGrey);
    p.drawRect(4, 9, 7, 5);            // shutter
    // fillRect draws no outline, so this paints a blue window inside the grey shutter.
    p.fillRect(9, 10, 2, 3, kBlue);
}

void DrawCut(QPainter& p) {
    p.setPen(kInk);
    p.drawLine(4, 0, 9, 9);
    p.drawLine(11, 0, 6, 9);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(1, 9, 5, 5);
    p.drawEllipse(9, 9, 5, 5);
}

void DrawCopy(QPainter& p) {
    // The second page is offset by (6, 4) and painted last, so it covers the first page's lower
    // right corner.
    Page(p, 0, 0, 9, 10);
    Page(p, 6, 4, 9, 10);
}

void DrawPaste(QPainter& p) {
    p.setPen(kInk);
    p.setBrush(QColor(160, 110, 40));
    p.drawRect(0, 1, 11, 13);
    p.setBrush(kGrey);
    p.drawRect(3, 0, 5, 2);
    Page(p, 6, 5, 9, 9);
}

void DrawPrint(QPainter& p) {
    Page(p, 3, 0, 9, 6);
    p.setPen(kInk);
    p.setBrush(QColor(192, 192, 192));
    p.drawRect(0, 6, 15, 6);
    p.fillRect(12, 8, 2, 1, QColor(0, 160, 0));
    p.setBrush(kPaper);
    p.drawRect(3, 11, 9, 3);
}

void DrawAbout(QPainter& p) {
    p.setPen(kInk);
    p.setBrush(kYellow);
    p.drawEllipse(0, 0, 14, 14);
    QFont f = p.font();
    f.setPixelSize(12);
    f.setBold(true);
    p.setFont(f);
    p.setPen(kBlue);
    p.drawText(QRect(0, 0, 15, 15), Qt::AlignCenter, QStringLiteral("?"));
}

}  // namespace

// An id with no drawing returns a null QPixmap before any pixmap is made. The drawing functions
// cover exactly the eight commands in res::ToolBarButtons.
QPixmap ToolBarImage(int commandId) {
    void (*draw)(QPainter&) = nullptr;
    switch (commandId) {
    case cmd::FileNew: draw = DrawNew; break;
    case cmd::FileOpen: draw = DrawOpen; break;
    case cmd::FileSave: draw = DrawSave; break;
    case cmd::EditCut: draw = DrawCut; break;
    case cmd::EditCopy: draw = DrawCopy; break;
    case cmd::EditPaste: draw = DrawPaste; break;
    case cmd::FilePrint: draw = DrawPrint; break;
    case cmd::AppAbout: draw = DrawAbout; break;
    default: return {};
    }
    QPixmap pm(kToolBarImageWidth, kToolBarImageHeight);
    // Filling with transparent first means only the drawn shapes show against the tool bar.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    draw(p);
    return pm;
}

void DrawAppIcon(QPainter& p, double size) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The icon is designed on a 32 x 32 grid, and s maps it onto the requested size: size 16 gives
    // s = 0.5. save and restore give the caller back its transform and render hints.
    const double s = size / 32.0;
    p.scale(s, s);
    p.setPen(QPen(QColor(60, 60, 60), 2));
    p.setBrush(QColor(10, 40, 20));
    p.drawRoundedRect(QRectF(1, 3, 30, 26), 4, 4);
    p.setPen(QPen(QColor(90, 140, 90), 1, Qt::DotLine));
    p.drawLine(QPointF(3, 16), QPointF(29, 16));
    QPainterPath trace;
    trace.moveTo(4, 16);
    // The trace samples a sine at each unit from x 4 to 28. The phase (x - 4) * pi / 6 gives a
    // period of 12 units, so the trace shows two full periods, 8 units above and below the centre
    // line at y 16.
    for (int x = 4; x <= 28; ++x)
        trace.lineTo(x, 16 - 8 * std::sin((x - 4) * 3.14159265 / 6));
    p.setPen(QPen(QColor(80, 255, 120), 2));
    p.setBrush(Qt::NoBrush);
    p.drawPath(trace);
    p.restore();
}

QIcon AppIcon() {
    QIcon icon;
    for (int size : {16, 32}) {
        QPixmap pm(size, size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        DrawAppIcon(p, size);
        // The painter must end before addPixmap, so the icon receives the finished drawing.
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

}  // namespace res
