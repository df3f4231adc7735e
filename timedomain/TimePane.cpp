/*
 * Renders the time pane: it scales the shown samples into points above the centre line, then draws
 * the grid, border, cursors, trace and texts in that order, and finally gives the surface back its
 * previous font and pen. BlockSampleCount and DrawTimePane both use SixteenBitLimit, so the count
 * of real samples and the samples the trace draws as zero agree.
 */
#include "timedomain/TimePane.h"

#include <algorithm>
#include <cmath>

#include "platform/PaneSurface.h"
#include "timedomain/TimeTexts.h"

namespace timedomain {

namespace {

constexpr Pen kGridPen{PenStyle::Dot, 1, {100, 100, 100}};
constexpr Pen kCursorPen{PenStyle::Dot, 1, {0, 200, 0}};
constexpr Pen kTracePen{PenStyle::Solid, 1, {255, 0, 0}};
constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kRed{255, 0, 0};

// 16-bit formats whose block is shorter than the display block: from this
// sample index on the points are drawn as zero. 0 = no limit.
int SixteenBitLimit(int rateIndex, int stereo) {
    // Only rate indexes 0 and 1 have a limit, and stereo takes the smaller value in each case. Any
    // other index returns 0, which means no limit.
    switch (rateIndex) {
    case 0: return stereo ? 1365 : 2048;
    case 1: return stereo ? 2048 : 2730;
    default: return 0;
    }
}

}  // namespace

int BlockSampleCount(const TimePaneView& v) {
    // A negative or oversized count is clamped into [0, kBlockFrames] before the limit applies.
    // For example, 5000 becomes 3600, and then 1365 for a 16-bit stereo stream at rate index 0.
    const int count = std::clamp(v.time.m_sampleCount, 0, kBlockFrames);
    const int limit = v.signal.m_sixteenBit ? SixteenBitLimit(v.signal.m_rateIndex, v.signal.m_stereo) : 0;
    return limit > 0 ? std::min(count, limit) : count;
}

void DrawTimePane(PaneSurface& dc, int x0, int y0, const TimePaneView& v, std::span<const double> samples) {
    const int W = v.signal.m_paneExtentX, H = v.signal.m_paneExtentY;
    // Bounding N by samples.size() keeps every read inside the span. With N = 3600 and mul = 4
    // there are 900 points, and point k reads d[4k].
    const int N = std::min({v.time.m_sampleCount, kBlockFrames, static_cast<int>(samples.size())});
    const int mul = std::max(v.time.m_timeXRangeMul, 1);   // d: samples per point
    const int div = std::max(v.time.m_timeXRangeDiv, 1);   // C: logical units per point
    const int R = v.time.m_timeYRangeValue;
    const int S = v.time.m_timeYShift;
    const double fs = v.signal.m_sampleRate;
    const int points = N / mul;
    const double* d = samples.data();

    // 1. Points in logical units above the centre line.
    double p[kBlockFrames];
    const int limit = v.signal.m_sixteenBit ? SixteenBitLimit(v.signal.m_rateIndex, v.signal.m_stereo) : 0;
    for (int k = 0; k < points; ++k) {
        // A sample equal to R lands on the top edge, H/2 units up. For example, H = 200, R = 50
        // and a sample of 25 give 50 units.
        p[k] = H * d[k * mul] * 0.5 / R;
        if (limit > 0 && k * mul >= limit) p[k] = 0.0;
    }

    // 2. Grid.
    const Pen previousPen = dc.SelectPen(kGridPen);
    for (int i = 0; i <= 4; ++i) {
        dc.MoveTo(x0, y0 + (i * H) / 4);
        dc.LineTo(x0 + W, y0 + (i * H) / 4);
    }
    for (int j = 0; j <= 10; ++j) {
        // The x step is W/10 rounded down, so the tenth line sits at 10*(W/10) from x0.
        dc.MoveTo(x0 + j * (W / 10), y0);
        dc.LineTo(x0 + j * (W / 10), y0 + H);
    }

    // 3. Border over the outer grid lines, with the surface's own pen.
    dc.SelectPen(previousPen);
    for (int i : {0, 4}) {
        dc.MoveTo(x0, y0 + (i * H) / 4);
        dc.LineTo(x0 + W, y0 + (i * H) / 4);
    }
    for (int j : {0, 10}) {
        dc.MoveTo(x0 + j * (W / 10), y0);
        dc.LineTo(x0 + j * (W / 10), y0 + H);
    }

    // 4. Cursors.
    const int c1x = v.time.m_timeCursor1X, c2x = v.time.m_timeCursor2X;
    const int c1y = v.time.m_timeCursor1Y, c2y = v.time.m_timeCursor2Y;
    dc.SelectPen(kCursorPen);
    if (v.time.m_timeCursor1YTouched) {
        // Cursor y values count upward from the centre line, so they are subtracted from it on
        // screen.
        dc.MoveTo(x0, y0 + H / 2 - c1y);
        dc.LineTo(x0 + W, y0 + H / 2 - c1y);
    }
    if (v.time.m_timeCursor2YTouched) {
        dc.MoveTo(x0, y0 + H / 2 - c2y);
        dc.LineTo(x0 + W, y0 + H / 2 - c2y);
        // The connector between the two cursor levels is drawn only when cursor 2's y is touched,
        // yet it still uses c1y.
        dc.MoveTo(x0 + W / 2 + 50, y0 + H / 2 - c1y);
        dc.LineTo(x0 + W / 2 + 50, y0 + H / 2 - c2y);
    }
    dc.MoveTo(x0 + c1x, y0);
    dc.LineTo(x0 + c1x, y0 + H);
    dc.MoveTo(x0 + c2x, y0);
    dc.LineTo(x0 + c2x, y0 + H);
    dc.MoveTo(x0 + c1x, y0 + H / 2 + 25);
    dc.LineTo(x0 + c2x, y0 + H / 2 + 25);

    // 5. Trace: one move and line per segment, from point l on, as long as the
    // segment ends inside the pane.
    dc.SelectPen(kTracePen);
    const double half = H / 2;
    auto y = [&](int k) {
        // Subtracting the point makes positive samples rise, and a positive S lowers the trace.
        // With S = 0, p = 50 and half = 100, the level is -50, which is 50 units above the centre.
        double level = S - std::trunc(p[k]);
        if (!(level >= -half)) level = -half;  // also catches NaN
        if (level > half) level = half;
        return static_cast<int>(level);
    };
    // Point l goes at the pane's left edge. Drawing stops before a segment ends at or beyond W:
    // with div = 2 and W = 360, the last segment ends at unit 358.
    const int l = std::max(v.time.m_timeXDelay + v.time.m_triggerIndex, 0);
    for (int i = l; i + 1 < points; ++i) {
        const int b = i - l;
        if (div * (b + 1) >= W) break;
        dc.MoveTo(x0 + div * b, y0 + H / 2 + y(i));
        dc.LineTo(x0 + div * (b + 1), y0 + H / 2 + y(i + 1));
    }

    // 6. Texts. Numbers are formatted on the stack (PaneText), not into
    // QStrings on the heap.
    dc.SetBkTransparent();
    dc.SetTextColor(kBlack);
    const Font previousFont = dc.SelectFont(Font{QStringLiteral("Arial"), 14, 0, 400});
    PaneText t;
    // An axis value is drawn only while its control is untouched, or when printing.
    if (!v.time.m_timeXRangeTouched || v.printing)
        dc.TextOut(x0 + W - 25, y0 + H + 4,
                   timetext::MsText(t.Clear(), timetext::FullWidthMs(fs, mul, div), " ms").View());
    dc.TextOut(x0 + 2, y0 + H + 2, QStringLiteral("0.0 ms"));
    if ((!v.time.m_timeYRangeTouched && !v.time.m_timeYShiftTouched) || v.printing) {
        // With R = 50 and S = 0 the labels read 50 and -50.
        dc.TextOut(x0 - 40, y0 - 5, timetext::PrintfInt(t.Clear(), "%5d", timetext::TopValue(R, S)).View());
        dc.TextOut(x0 - 40, y0 + H - 7, timetext::PrintfInt(t.Clear(), "%5d", timetext::BottomValue(R, S)).View());
    }
    if (v.signal.m_stereo)
        dc.TextOut(x0 + 280, y0 + 5, v.signal.m_channel == 0 ? QStringLiteral("Lch") : QStringLiteral("Rch"));
    else
        dc.TextOut(x0 + 280, y0 + 5, QStringLiteral("Mono"));
    dc.TextOut(x0 + 310, y0 + 5, QStringLiteral("Input"));
    if (v.time.m_triggerEnabled && !v.time.m_triggerFound) {
        dc.SetTextColor(kRed);
        dc.TextOut(x0 + 120, y0 + 5, QStringLiteral("Waiting for trigger..."));
        dc.SetTextColor(kBlack);
    }
    if (v.time.m_timeCursor1YTouched)
        dc.TextOut(x0 + W / 2 + 15, y0 + std::max(0, H / 2 - c1y - 12),
                   timetext::PrintfInt(t.Clear(), "%6d", ((S + c1y) * R) / (H / 2)).View());
    if (v.time.m_timeCursor2YTouched) {
        dc.TextOut(x0 + W / 2 - 15, y0 + std::max(0, H / 2 - c2y - 12),
                   timetext::PrintfInt(t.Clear(), "%6d", ((S + c2y) * R) / (H / 2)).View());
        dc.TextOut(x0 + W / 2 + 50, y0 + std::max(0, H / 2 - (c1y + c2y) / 2 - 12),
                   timetext::PrintfInt(t.Clear(), "%6d", ((c1y - c2y) * R) / (H / 2)).View());
    }
    if (v.time.m_timeCursor1XTouched)
        dc.TextOut(x0 + std::min(c1x + 5, W - 50), y0 + H / 2 + 12,
                   timetext::MsText(t.Clear(), timetext::SpanMs(c1x, fs, mul, div), "ms").View());
    if (v.time.m_timeCursor2XTouched) {
        dc.TextOut(x0 + std::min(c2x + 5, W - 50), y0 + H / 2,
                   timetext::MsText(t.Clear(), timetext::SpanMs(c2x, fs, mul, div), "ms").View());
        // The difference label is centred between the cursors and held within [2, W - 50].
        dc.TextOut(x0 + std::max(2, std::min((c1x + c2x) / 2 - 25, W - 50)), y0 + H / 2 + 30,
                   timetext::MsText(t.Clear(), timetext::SpanMs(c1x - c2x, fs, mul, div), "ms").View());
    }

    // 7. Give the surface back its own font and pen.
    dc.SelectFont(previousFont);
    dc.SelectPen(previousPen);
}

}  // namespace timedomain
