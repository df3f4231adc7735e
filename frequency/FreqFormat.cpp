#include "frequency/FreqFormat.h"

#include <cmath>
#include <cstdio>

namespace frequency {

int TruncToInt(double v) {
    if (std::isnan(v)) return 0;
    // Far beyond any coordinate or readout the panes use, and well inside int
    // so callers may still add or subtract a shift without overflow.
    constexpr double kLimit = 1.0e9;
    if (v > kLimit) return static_cast<int>(kLimit);
    if (v < -kLimit) return -static_cast<int>(kLimit);
    return static_cast<int>(v);  // truncates toward zero
}

PaneText& PaddedInt(PaneText& out, int width, int value) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%*d", width, value);
    return out.Append(buf);
}

QString PaddedInt(int width, int value) {
    PaneText t;
    return PaddedInt(t, width, value).ToQString();
}

QString FixedText(int width, int decimals, double value) {
    PaneText t;
    return FixedText(t, width, decimals, value).ToQString();
}

PaneText& FixedText(PaneText& out, int width, int decimals, double value) {
    // v lies exactly halfway between two results with `decimals` decimals
    // when v * 2^(decimals + 1) is an odd integer (halfway points are
    // odd / (2 * 10^d), and only those with a power-of-two denominator are
    // doubles). The C library prints exactly and rounds such ties to even;
    // moving one step away from zero makes it round away from zero instead.
    if (std::isfinite(value) && decimals >= 0 && decimals < 30) {
        const double scaled = std::ldexp(value, decimals + 1);  // exact
        if (scaled == std::trunc(scaled) && std::fmod(scaled, 2.0) != 0.0)
            value = std::nextafter(value, value > 0 ? HUGE_VAL : -HUGE_VAL);
    }
    char buf[400];
    std::snprintf(buf, sizeof buf, "%*.*f", width, decimals, value);
    return out.Append(buf);
}

}  // namespace frequency
