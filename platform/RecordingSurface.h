// A PaneSurface that records what is drawn, for tests: every line segment and
// text with the pen, colour and font in force when it was drawn.
#pragma once

#include <vector>

#include "platform/PaneSurface.h"

class RecordingSurface : public PaneSurface {
public:
    struct Line {
        int x1, y1, x2, y2;
        Pen pen;
    };
    struct Text {
        int x, y;
        QString text;
        Rgb color;
        Font font;
        bool transparent;
    };
    struct Fill {
        int left, top, right, bottom;
        Rgb color;
    };

    explicit RecordingSurface(Font deviceFont = Font{QStringLiteral("System"), 16, 0, 700});

    void SetMapping(const Mapping& m) override { m_mapping = m; }
    Mapping CurrentMapping() const override { return m_mapping; }
    Pen SelectPen(const Pen& pen) override;
    Font SelectFont(const Font& font) override;
    Font CurrentFont() const override { return m_font; }
    void MoveTo(int x, int y) override;
    void LineTo(int x, int y) override;
    void SetTextColor(Rgb color) override { m_textColor = color; }
    void SetBkTransparent() override { m_transparent = true; }
    void TextOut(int x, int y, const QString& text) override;
    void FillRect(int left, int top, int right, int bottom, Rgb color) override;

    // What was drawn, in drawing order.
    std::vector<Line> lines;
    std::vector<Text> texts;
    std::vector<Fill> fills;

    // Helpers for assertions.
    const Text* FindText(const QString& text) const;  // first text equal to `text`
    std::vector<Line> LinesWithPen(const Pen& pen) const;
    Pen CurrentPen() const { return m_pen; }
    int PenSelections() const { return m_penSelections; }
    int FontSelections() const { return m_fontSelections; }

private:
    Mapping m_mapping = Mapping::Screen();
    Pen m_pen{};
    Font m_font;
    Rgb m_textColor{};
    bool m_transparent = false;
    int m_x = 0, m_y = 0;
    int m_penSelections = 0, m_fontSelections = 0;
};
