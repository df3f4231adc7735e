// The amplitude spectrum of the shown channel: a 512-point radix-2
// decimation-in-time FFT of our own. It is not replaced by a library FFT on
// purpose: its twiddle table takes pi as 3.1415928, and the figures the pane
// shows (e.g. 100.0000022 for a bin-centred cosine of amplitude 100) follow
// from exactly this arithmetic, order included.
#include <cmath>

#include "frequency/Spectrum.h"

namespace {
constexpr int kN = frequency::kSpectrumSize;  // 512
constexpr int kHalf = kN / 2;                  // 256
// 3.1415928 / 512: the step of the twiddle angles, pi taken as 3.1415928.
constexpr double kAngleStep = 0.0061359234375;
constexpr double kInvN = 0.001953125;  // 1 / 512

// Twiddles e^(-i*theta), theta = 2m * 3.1415928 / 512: the same 256 values
// on every call, so they are computed once instead of per call, where the
// 512 cosines and sines took most of the time.
struct Twiddles {
    double cos[kHalf];
    double negSin[kHalf];
};

const Twiddles& TwiddleTable() {
    static const Twiddles table = [] {
        Twiddles t{};
        for (int m = 0; m < kHalf; ++m) {
            const double theta = (2 * m) * kAngleStep;
            t.cos[m] = std::cos(theta);
            t.negSin[m] = -std::sin(theta);
        }
        return t;
    }();
    return table;
}
}  // namespace

namespace frequency {

void ComputeSpectrum(std::span<const double, kSpectrumSize> x, std::span<double, kSpectrumSize> spectrum) {
    // 8 KB of working storage on the stack; nothing on the heap.
    double re[kN] = {};
    double im[kN] = {};
    const double* cosTable = TwiddleTable().cos;
    const double* negSinTable = TwiddleTable().negSin;

    for (int n = 0; n < kN; ++n) {
        re[n] = x[n];
        im[n] = 0.0;
    }

    // In-place bit-reversal permutation with a reversed counter j.
    int j = 0;
    for (int i = 0; i < kN - 1; ++i) {
        if (i < j) {
            const double tr = re[i];
            re[i] = re[j];
            re[j] = tr;
            const double ti = im[i];
            im[i] = im[j];
            im[j] = ti;
        }
        int m = kHalf;
        while (j >= m) {
            j -= m;
            m /= 2;
        }
        j += m;
    }

    // Nine butterfly stages: block sizes 2, 4, ..., 512.
    for (int c = 2; c <= kN; c *= 2) {
        const int half = c / 2;
        const int stride = kN / c;
        for (int k = 0; k < half; ++k) {
            const double wr = cosTable[k * stride];
            const double wi = negSinTable[k * stride];
            for (int i = k; i < kN; i += c) {
                const int ip = i + half;
                const double tr = wr * re[ip] - wi * im[ip];
                const double ti = wi * re[ip] + wr * im[ip];
                re[ip] = re[i] - tr;
                re[i] = re[i] + tr;
                im[ip] = im[i] - ti;
                im[i] = im[i] + ti;
            }
        }
    }

    // |X[k]| / 256, written as 2 * (|X[k]| / 512): bin 0 gets the same factor
    // 2 as every other bin, so a constant v reads 2|v| there.
    for (int k = 0; k < kN; ++k)
        spectrum[k] = 2.0 * (std::sqrt(re[k] * re[k] + im[k] * im[k]) * kInvN);
}

void ApplyAnalysisWindow(std::span<double, kWindowLength> samples) {
    constexpr double kStep = 0.012295851272015655;  // 6.28318 / 511
    double w[kWindowLength];
    for (int n = 0; n < kWindowLength; ++n) w[n] = 0.54 - 0.46 * std::cos(n * kStep);
    for (int n = 0; n < kWindowLength; ++n) samples[n] *= w[n];
}

}  // namespace frequency
