/*
 * Turns one raw display block into two arrays of doubles in raw sample units, finds the first
 * strictly rising crossing of a level within a fixed window, and removes the mean from the leading
 * values of a copy. Each function works only on the spans it is given and keeps no state.
 */
#include "timedomain/SignalAnalysis.h"

#include <algorithm>
#include <cstddef>

namespace timedomain {

namespace {
inline double S16(uint8_t lo, uint8_t hi) {
    // Little-endian two's complement: hi 128 and lo 0 give 32768, which becomes -32768.
    int v = hi * 256 + lo;
    if (v > 32767) v -= 65536;
    return v;
}
}  // namespace

void ConvertBlock(std::span<const uint8_t> raw, SampleLayout layout, std::span<double> left,
                  std::span<double> right) {
    const std::size_t n =
        std::min({left.size(), right.size(), raw.size() / static_cast<std::size_t>(layout.FrameBytes())});
    const uint8_t* b = raw.data();
    double* l = left.data();
    double* r = right.data();
    if (!layout.sixteenBit && !layout.stereo) {
        for (std::size_t i = 0; i < n; ++i) {
            // Computed as an int, so each value is an exact integer from -128 to 127.
            l[i] = b[i] - 128;
            r[i] = 128.0;  // the mono second array reads as 128, not 0
        }
    } else if (!layout.sixteenBit && layout.stereo) {
        for (std::size_t i = 0; i < n; ++i) {
            l[i] = b[2 * i] - 128;
            r[i] = b[2 * i + 1] - 128;
        }
    } else if (layout.sixteenBit && !layout.stereo) {
        for (std::size_t i = 0; i < n; ++i) {
            l[i] = S16(b[2 * i], b[2 * i + 1]);
            r[i] = 0.0;
        }
    } else {
        for (std::size_t i = 0; i < n; ++i) {
            l[i] = S16(b[4 * i], b[4 * i + 1]);
            r[i] = S16(b[4 * i + 2], b[4 * i + 3]);
        }
    }
}

std::optional<int> FindTrigger(std::span<const double> a, int level) {
    const double l = level;
    // Stops after i = 2999, or at a.size() - 2 so that a[i + 1] stays inside the span; a span of 0
    // or 1 values gives an end of 0 or less.
    const int end = std::min<int>(kTriggerSearchEnd + 1, static_cast<int>(a.size()) - 1);
    for (int i = 0; i < end; ++i)
        if (a[i] < l && l < a[i + 1]) return i;
    return std::nullopt;
}

int CoupledCount(bool sixteenBit, std::size_t length) {
    // With a length of 100, both widths give 100.
    return static_cast<int>(std::min<std::size_t>(sixteenBit ? 1800 : 3600, length));
}

double CoupleAc(std::span<const double> in, std::span<double> out, int count) {
    // The sum is kept in extended precision so 3600 large 16-bit values lose
    // nothing.
    long double sum = 0.0L;
    // Summed in long double.
    for (int k = 0; k < count; ++k) sum += in[k];
    // A count of 0 gives a mean of 0 and shifts nothing.
    const double mean = count > 0 ? static_cast<double>(sum / count) : 0.0;
    for (int k = 0; k < count; ++k) out[k] = in[k] - mean;
    // The values from count on are copied unchanged, so out is complete.
    std::copy(in.begin() + count, in.end(), out.begin() + count);
    return mean;
}

}  // namespace timedomain
