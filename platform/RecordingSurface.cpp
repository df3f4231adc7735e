/*
 * Records every drawing call in the public vectors in call order: LineTo stores a segment from the
 * current position (set by MoveTo, starting at 0,0) with the selected pen and then moves there,
 * and TextOut stores the text with the colour, font and transparency then in force.
 */
#include "platform/RecordingSurface.h"

RecordingSurface::RecordingSurface(Font deviceFont) : m_font(std::move(deviceFont)) {}

Pen RecordingSurface::SelectPen(const Pen& pen) {
    Pen previous = m_pen;
    m_pen = pen;
    // Counted even when the pen equals the current one, so tests see every selection.
    ++m_penSelections;
    return previous;
}

Font RecordingSurface::SelectFont(const Font& font) {
    Font previous = m_font;
    m_font = font;
    ++m_fontSelections;
    return previous;
}

void RecordingSurface::MoveTo(int x, int y) {
    m_x = x;
    m_y = y;
}

void RecordingSurface::LineTo(int x, int y) {
    lines.push_back({m_x, m_y, x, y, m_pen});
    m_x = x;
    m_y = y;
}

void RecordingSurface::TextOut(int x, int y, const QString& text) {
    // `text` may borrow the caller's storage (PaneText): keep a copy.
    texts.push_back({x, y, QString(text.constData(), text.size()), m_textColor, m_font, m_transparent});
}

void RecordingSurface::FillRect(int left, int top, int right, int bottom, Rgb color) {
    fills.push_back({left, top, right, bottom, color});
}

const RecordingSurface::Text* RecordingSurface::FindText(const QString& text) const {
    for (const Text& t : texts)
        if (t.text == text) return &t;
    return nullptr;
}

std::vector<RecordingSurface::Line> RecordingSurface::LinesWithPen(const Pen& pen) const {
    std::vector<Line> out;
    for (const Line& l : lines)
        if (l.pen == pen) out.push_back(l);
    return out;
}
