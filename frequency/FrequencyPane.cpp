#include "frequency/FrequencyPane.h"

#include <algorithm>

#include "frequency/FreqFormat.h"
#include "platform/PaneSurface.h"

namespace frequency {

namespace {
const Pen kGridPen{PenStyle::Dot, 1, {100, 100, 100}};
const Pen kCursorPen{PenStyle::Dot, 1, {0, 200, 0}};
const Pen kTracePen{PenStyle::Solid, 1, {0, 0, 255}};
constexpr Rgb kTextColor{0, 0, 0};

void Line(PaneSurface& dc, int x1, int y1, int x2, int y2) {
    dc.MoveTo(x1, y1);
    dc.LineTo(x2, y2);
}
}  // namespace

void DrawFrequencyPane(PaneSurface& dc, int x0, int y0, const FreqPaneView& v, std::span<const double> spectrum) {
    const int W = v.signal.m_paneExtentX;
    const int H = v.signal.m_paneExtentY;
    const int zeroLine = (4 * H) / 5;  // amplitude 0 without shift, from y0
    const int R = v.freq.m_freqYRangeValue;
    const int ys = v.freq.m_freqYShift;
    const int z = v.freq.m_freqXZoom;
    const int s = v.freq.m_freqXShift;
    const int c1 = v.freq.m_freqCursor1Y, c2 = v.freq.m_freqCursor2Y;
    const int f1 = v.freq.m_freqCursor1X, f2 = v.freq.m_freqCursor2X;
    const double fs = v.signal.m_sampleRate;

    // 1. Grid: 6 horizontal and 11 vertical dotted lines.
    Pen previousPen = dc.SelectPen(kGridPen);
    for (int i = 0; i <= 5; ++i) Line(dc, x0, y0 + (H * i) / 5, x0 + W, y0 + (H * i) / 5);
    for (int i = 0; i <= 10; ++i) Line(dc, x0 + (W * i) / 10, y0, x0 + (W * i) / 10, y0 + H);
    dc.SelectPen(previousPen);

    // 2. Border with the surface's default pen: top, bottom, left, right.
    Line(dc, x0, y0, x0 + W, y0);
    Line(dc, x0, y0 + H, x0 + W, y0 + H);
    Line(dc, x0, y0, x0, y0 + H);
    Line(dc, x0 + W, y0, x0 + W, y0 + H);

    // 3. Cursors at fixed pane positions (they do not follow zoom, shift or
    // range; only their readouts do), drawn whether moved or not.
    const int xf1 = TruncToInt(kBinWidth * f1);
    const int xf2 = TruncToInt(kBinWidth * f2);
    previousPen = dc.SelectPen(kCursorPen);
    Line(dc, x0, y0 + zeroLine - c1, x0 + W, y0 + zeroLine - c1);
    Line(dc, x0, y0 + zeroLine - c2, x0 + W, y0 + zeroLine - c2);
    Line(dc, x0 + W / 2 + 50, y0 + zeroLine - c1, x0 + W / 2 + 50, y0 + zeroLine - c2);
    Line(dc, x0 + xf1, y0, x0 + xf1, y0 + H);
    Line(dc, x0 + xf2, y0, x0 + xf2, y0 + H);
    Line(dc, x0 + xf1, y0 + H / 2 + 25, x0 + xf2, y0 + H / 2 + 25);
    dc.SelectPen(previousPen);

    // 4. Trace of elements s..255: heights in logical units, clamped first to
    // the top edge, then to the bottom edge; a segment is drawn only when its
    // right end lies strictly inside the pane width.
    double P[256];
    for (int n = 0; n < 256; ++n) P[n] = H * spectrum[n] / R;
    const int top = (4 * H) / 5;
    const int bottom = H / (-5);
    auto level = [&](int i) {
        int y = TruncToInt(P[i]) - ys;
        y = std::min(y, top);
        y = std::max(y, bottom);
        return y;
    };
    previousPen = dc.SelectPen(kTracePen);
    for (int n = 0; s + n + 1 <= 255; ++n) {
        const int i = s + n;
        const int y1 = level(i);
        const int y2 = level(i + 1);
        if ((n + 1) * z * kBinWidth < W)
            Line(dc, x0 + TruncToInt(n * z * kBinWidth), y0 + top - y1,
                 x0 + TruncToInt((n + 1) * z * kBinWidth), y0 + top - y2);
    }
    dc.SelectPen(previousPen);

    // 5. Texts: black on transparent, 14-unit Arial.
    dc.SetBkTransparent();
    dc.SetTextColor(kTextColor);
    const Font previousFont = dc.SelectFont(Font{QStringLiteral("Arial"), 14, 0, 400});

    // 6. Frequencies at the right and left edges, while the form's fields do
    // not show them yet (and always on paper). Numbers are formatted on the
    // stack (PaneText), not into QStrings on the heap.
    PaneText t;
    if ((!v.freq.m_freqXRangeTouched && !v.freq.m_freqXShiftTouched) || v.printing) {
        const double right = RightEdgeHz(z, s, fs);
        dc.TextOut(x0 + W - 30, y0 + H + 5, FixedText(t.Clear(), 6, 0, right).Append(" Hz").View());
        const double left = LeftEdgeHz(right, z, fs);
        dc.TextOut(x0, y0 + H + 5, FixedText(t.Clear(), 6, 0, left).Append(" Hz").View());
    }

    // 7. Amplitudes at the top and bottom edges, likewise.
    if ((!v.freq.m_freqYRangeTouched && !v.freq.m_freqYShiftTouched) || v.printing) {
        const double topValue = TopValue(ys, R);
        dc.TextOut(x0 - 40, y0 - 5, PaddedInt(t.Clear(), 5, TruncToInt(topValue)).View());
        dc.TextOut(x0 - 40, y0 + H - 7, PaddedInt(t.Clear(), 5, TruncToInt(topValue - R)).View());
    }

    // 8. Channel and source labels, then the readouts of moved cursors.
    const QString channel = v.signal.m_stereo ? (v.signal.m_channel == 0 ? QStringLiteral("Lch") : QStringLiteral("Rch"))
                                     : QStringLiteral("Mono");
    dc.TextOut(x0 + 280, y0 + 5, channel);
    dc.TextOut(x0 + 310, y0 + 5, QStringLiteral("Input"));

    if (v.freq.m_freqCursor1YTouched) {
        const double amplitude = static_cast<double>((ys + c1) * R) / H;
        dc.TextOut(x0 + W / 2 + 15, y0 + std::max(0, zeroLine - c1 - 12), FixedText(t.Clear(), 6, 1, amplitude).View());
    }
    if (v.freq.m_freqCursor2YTouched) {
        const double amplitude = static_cast<double>((ys + c2) * R) / H;
        dc.TextOut(x0 + W / 2 - 15, y0 + std::max(0, zeroLine - c2 - 12), FixedText(t.Clear(), 6, 1, amplitude).View());
        const double diff = static_cast<double>((c1 - c2) * R) / H;
        dc.TextOut(x0 + W / 2 + 55, y0 + std::max(0, zeroLine - (c1 + c2) / 2 - 12),
                   FixedText(t.Clear(), 6, 1, diff).View());
    }
    if (v.freq.m_freqCursor1XTouched) {
        const double hz = (static_cast<double>(f1) / z + s) * fs * kBinFactor;
        dc.TextOut(x0 + std::min(xf1 + 5, W - 50), y0 + H / 2 + 12,
                   FixedText(t.Clear(), 6, 0, hz).Append("Hz").View());
    }
    if (v.freq.m_freqCursor2XTouched) {
        const double hz = (static_cast<double>(f2) / z + s) * fs * kBinFactor;
        dc.TextOut(x0 + std::min(xf2 + 5, W - 50), y0 + H / 2,
                   FixedText(t.Clear(), 6, 0, hz).Append("Hz").View());
        // The element difference is divided as a double, like the two
        // readouts, so the difference always equals readout 1 - readout 2.
        const double diff = (static_cast<double>(f1 - f2) / z) * fs * kBinFactor;
        dc.TextOut(x0 + std::max(2, std::min((xf1 + xf2) / 2 - 25, W - 50)), y0 + H / 2 + 30,
                   FixedText(t.Clear(), 6, 0, diff).Append("Hz").View());
    }

    // 9. Previous font back.
    dc.SelectFont(previousFont);
}

}  // namespace frequency
