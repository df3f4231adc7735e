#include "analyzer/Persistence.h"

#include <algorithm>
#include <cmath>

namespace analyzer {

namespace {

// The premultiplied pixel of `c` at brightness `b`, its colour dimmed by
// kDim so the live trace stands out over it.
constexpr double kDim = 0.6;
uint32_t Pixel(Rgb c, double b) {
    const auto k = [b](double v) { return uint32_t(std::lround(v * b)); };
    return k(255) << 24 | k(kDim * c.r) << 16 | k(kDim * c.g) << 8 | k(kDim * c.b);
}

// The oldest age still at the floor or above: the fade's table ends there.
int MaxAge(int mode, int sweeps) {
    if (mode == Persistence::kInfinite) return 0;
    return int(std::floor(-std::log(Persistence::kFadeFloor) * sweeps));
}

}  // namespace

bool Persistence::Follow(const ScopePlot& p, int mode, int sweeps, uint64_t traceSerial) {
    if (mode == kOff || p.xy) {
        Configure(0, 0, kOff, 0);
        return false;
    }
    const PlotRect r = ScopeRect(p.width, p.height, p.scale);
    const ScopeStill geometry = ScopeStillOf(p);
    // What moves the traces on the plot clears what they drew.
    const bool moved = !(geometry.width == m_geometry.width && geometry.height == m_geometry.height &&
                         geometry.scale == m_geometry.scale && geometry.secondsPerDiv == m_geometry.secondsPerDiv &&
                         std::equal(std::begin(geometry.unitsPerDiv), std::end(geometry.unitsPerDiv),
                                    std::begin(m_geometry.unitsPerDiv)));
    if (moved || mode != m_mode || std::max(1, sweeps) != m_sweeps) {
        m_geometry = geometry;
        Configure(r.Width() + 1, r.Height() + 1, mode, std::max(1, sweeps));
    }
    if (traceSerial != m_serial && p.hasTrace) {
        m_serial = traceSerial;
        Add(p);
    }
    return true;
}

void Persistence::Configure(int width, int height, int mode, int sweeps) {
    m_mode = mode;
    m_sweeps = sweeps;
    m_width = width;
    m_height = height;
    const size_t n = size_t(width) * size_t(height);
    // Infinite: age 0 is lit, 1 clear. Fading: ages up to MaxAge, then clear.
    m_ages = uint32_t(mode == kInfinite ? 1 : MaxAge(mode, sweeps) + 1);
    m_base = m_ages;
    m_fade.assign(2 * (size_t(m_ages) + 1), 0u);
    for (int c = 0; c < 2; ++c) {
        m_lit[c].assign(n, 0);
        for (uint32_t age = 0; age < m_ages; ++age)
            m_fade[2 * age + 1 - uint32_t(c)] =
                Pixel(kChannelColor[c], mode == kInfinite ? 1.0 : std::exp(-double(age) / sweeps));
    }
    m_last.assign(n, 0);
    m_rowLit.assign(size_t(height), 0);
    m_rowClear.assign(size_t(height), 1);
    if (m_image.width() != width || m_image.height() != height)
        m_image = width > 0 ? QImage(width, height, QImage::Format_ARGB32_Premultiplied) : QImage();
    Clear();
}

void Persistence::Clear() {
    for (auto& lit : m_lit) std::fill(lit.begin(), lit.end(), 0u);
    std::fill(m_last.begin(), m_last.end(), 0u);
    std::fill(m_rowLit.begin(), m_rowLit.end(), 0u);
    std::fill(m_rowClear.begin(), m_rowClear.end(), uint8_t(1));
    m_sweep = 0;
    if (!m_image.isNull()) m_image.fill(0u);
}

double Persistence::Brightness(int c, int x, int y) const {
    if (x < 0 || y < 0 || x >= m_width || y >= m_height) return 0;
    const uint32_t lit = m_lit[c][size_t(y) * size_t(m_width) + size_t(x)];
    if (lit == 0) return 0;
    if (m_mode == kInfinite) return 1;
    const double b = std::exp(-double(m_sweep + m_base - lit) / m_sweeps);
    return b < kFadeFloor ? 0 : b;
}

void Persistence::Mark(int c, int x, int y0, int y1) {
    if (x < 0 || x >= m_width) return;
    const int a = std::clamp(std::min(y0, y1), 0, m_height - 1), b = std::clamp(std::max(y0, y1), 0, m_height - 1);
    uint32_t* column = m_lit[c].data() + x;
    const uint32_t now = uint32_t(m_sweep) + m_base;
    const bool infinite = m_mode == kInfinite;
    for (int y = a; y <= b; ++y) {
        const size_t i = size_t(y) * size_t(m_width) + size_t(x);
        uint32_t& lit = column[size_t(y) * size_t(m_width)];
        // Infinite: a pixel keeps its first look, drawn here once.
        const bool first = lit == 0;
        lit = now;
        // The left channel keeps a pixel both lit in this sweep.
        if (c == 0 || m_last[i] != 2 * now) m_last[i] = 2 * now + uint32_t(c);
        if (infinite && first) reinterpret_cast<uint32_t*>(m_image.scanLine(y))[x] = PixelOf(i);
        m_rowLit[size_t(y)] = now;
    }
}

void Persistence::Add(const ScopePlot& p) {
    if (m_width == 0) return;
    ++m_sweep;
    const PlotRect r = ScopeRect(p.width, p.height, p.scale);
    const double x0 = ScopeTimeToX(p, -p.triggerOffsetFrames / p.rate) - r.left;
    const double dx = double(r.Width()) / (p.secondsPerDiv * ScopePlot::kDivX * p.rate);
    const double divPx = double(r.Height()) / ScopePlot::kDivY, mid = r.Height() / 2.0;
    for (int c = 0; c < 2; ++c) {
        const auto& ch = p.ch[c];
        if (!ch.shown || ch.trace.empty()) continue;
        auto y = [&](float v) { return int(std::lround(mid - (double(v) * ch.unitScale / ch.unitsPerDiv + ch.position) * divPx)); };
        // Each pixel column gets the span of the line through the samples
        // across it: from where the line enters it to where it leaves, and
        // every sample inside.
        const size_t n = ch.trace.size();
        int lastX = 0, lastY = 0;
        for (size_t i = 0; i < n; ++i) {
            const int x = int(std::lround(x0 + double(i) * dx)), yi = y(ch.trace[i]);
            if (i > 0 && x > m_width && lastX >= m_width) break;
            if (i == 0) {
                Mark(c, x, yi, yi);
            } else if (x == lastX) {
                Mark(c, x, lastY, yi);
            } else {
                // A segment over several columns: each takes the part of
                // the line within its half pixel either side.
                const double span = x - lastX;
                for (int col = lastX; col <= x; ++col) {
                    const double fa = std::clamp((col - 0.5 - lastX) / span, 0.0, 1.0);
                    const double fb = std::clamp((col + 0.5 - lastX) / span, 0.0, 1.0);
                    Mark(c, col, int(std::lround(lastY + (yi - lastY) * fa)), int(std::lround(lastY + (yi - lastY) * fb)));
                }
            }
            lastX = x;
            lastY = yi;
        }
    }
    Render();
}

uint32_t Persistence::PixelOf(size_t i) const {
    // 2 x age + 1 - channel: the left channel's pixels at odd entries.
    const uint32_t now2 = 2 * (uint32_t(m_sweep) + m_base) + 1;
    return m_fade[std::min(now2 - m_last[i], 2 * m_ages)];
}

void Persistence::Render() {
    if (m_mode == kInfinite) return;  // drawn as lit
    const uint32_t now = uint32_t(m_sweep) + m_base, ages = m_ages;
    const uint32_t now2 = 2 * now + 1, clear = 2 * ages;
    const uint32_t* fade = m_fade.data();
    for (int y = 0; y < m_height; ++y) {
        auto* out = reinterpret_cast<uint32_t*>(m_image.scanLine(y));
        // A row nothing lit within the fade is cleared once, then skipped.
        if (now - m_rowLit[size_t(y)] >= ages) {
            if (!m_rowClear[size_t(y)]) std::fill(out, out + m_width, 0u);
            m_rowClear[size_t(y)] = 1;
            continue;
        }
        m_rowClear[size_t(y)] = 0;
        // Never lit (0) reads as at least `ages` old: clear.
        const uint32_t* last = m_last.data() + size_t(y) * size_t(m_width);
        for (int x = 0; x < m_width; ++x) out[x] = fade[std::min(now2 - last[x], clear)];
    }
}

}  // namespace analyzer
