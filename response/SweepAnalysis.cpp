#include "response/SweepAnalysis.h"

#include "response/SweepRun.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace resp {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using cd = std::complex<double>;

size_t NextPow2(size_t n) {
    size_t p = 1;
    while (p < n) p <<= 1;
    return p;
}

// A window of `length` samples: a half-Hann rise over the first half of
// `pre`, flat, and a half-Hann fall over the last quarter.
std::vector<double> CutWindow(int length, int pre) {
    std::vector<double> w(size_t(length), 1.0);
    const int rise = std::max(1, pre / 2), fall = std::max(1, length / 4);
    for (int i = 0; i < rise; ++i) w[size_t(i)] = 0.5 - 0.5 * std::cos(kPi * (i + 0.5) / rise);
    for (int i = 0; i < fall; ++i) w[size_t(length - 1 - i)] = 0.5 - 0.5 * std::cos(kPi * (i + 0.5) / fall);
    return w;
}

double RaisedCosine(double x) { return 0.5 - 0.5 * std::cos(kPi * x); }

// The deconvolution's band: 1 inside, 0 outside, rising from `low` to
// `lowTop` and falling from `highFoot` to `high` as `rise` has it (x from 0
// to 1 over the log of the frequency).
template <class Rise>
double BandGain(double f, double low, double lowTop, double highFoot, double high, Rise rise) {
    if (!(f >= low && f <= high)) return 0;
    double b = 1;
    if (f < lowTop) b = rise(std::log(f / low) / std::log(lowTop / low));
    if (f > highFoot) b *= 1 - RaisedCosine(std::log(f / highFoot) / std::log(high / highFoot));
    return b;
}

// Calls f(k, e^{j a k}) for k from `from` to `to`: the phasor turned one
// step at a time, and set afresh every 256 steps so that rounding does not
// build up (a sine and cosine for each of tens of thousands of bins were
// much of the analysis' time).
template <class F>
void ForPhasors(size_t from, size_t to, double a, F f) {
    const cd turn = std::polar(1.0, a);
    cd e;
    for (size_t k = from; k <= to; ++k) {
        e = (k - from) % 256 == 0 ? std::polar(1.0, a * double(k)) : e * turn;
        f(k, e);
    }
}

// Below this gain of the sweep's fade-out a harmonic is not measured.
constexpr double kLeastFadeGain = 0.1;

// Linear interpolation over bins of a padded transform of `pad` points.
template <class T>
T AtBin(const std::vector<T>& v, double bin) {
    if (!(bin >= 0)) return v.front();
    const auto i = size_t(bin);
    if (i + 1 >= v.size()) return v.back();
    const double f = bin - double(i);
    return v[i] * (1 - f) + v[i + 1] * f;
}

// The 1/24-octave table over the result's band.
void BuildTable(SweepResult& out) {
    out.table.clear();
    for (int i = int(std::ceil(24 * std::log2(out.bandLow / 1000))); ; ++i) {
        const double f = 1000 * std::pow(2.0, i / 24.0);
        if (f > out.bandHigh) break;
        ResponseRow row;
        row.frequencyHz = f;
        const cd v = out.Response(f);
        row.magnitudeDb = 20 * std::log10(std::abs(v));
        row.phaseDeg = std::arg(v) * 180 / kPi;
        row.groupDelayMs = out.GroupDelayMs(f);
        for (int m = 2; m <= kMaxHarmonic; ++m) row.harmonicDb[size_t(m - 2)] = out.HarmonicDb(m, f);
        row.thdDb = out.ThdDb(f);
        out.table.push_back(row);
    }
}

}  // namespace

SweepResult RelativeTo(const SweepResult& measured, const SweepResult& reference) {
    SweepResult r = measured;
    r.delaySamples = measured.delaySamples - reference.delaySamples;
    r.delayMs = r.delaySamples / r.rate * 1000;
    r.polarity = measured.polarity * reference.polarity;
    for (size_t k = 0; k < r.linear.size(); ++k) {
        const cd ref = k < reference.linear.size() ? reference.linear[k] : cd{};
        r.linear[k] = std::abs(ref) > 1e-12 ? measured.linear[k] / ref : cd{};
    }
    r.bandLow = std::max(measured.bandLow, reference.bandLow);
    r.bandHigh = std::min(measured.bandHigh, reference.bandHigh);
    BuildTable(r);
    return r;
}

struct SweepAnalyzer::Plans {
    double* real = nullptr;          // N
    fftw_complex* freq = nullptr;    // N/2 + 1
    fftw_plan forward = nullptr, backward = nullptr;
    double* padReal = nullptr;       // the larger pad
    fftw_complex* padSpec = nullptr;
    fftw_plan linearPlan = nullptr, harmonicPlan = nullptr;
    fftw_complex* zoom = nullptr;    // M: the bands' difference, shifted down
    fftw_plan zoomPlan = nullptr;
    ~Plans() {
        for (fftw_plan p : {forward, backward, linearPlan, harmonicPlan, zoomPlan})
            if (p) fftw_destroy_plan(p);
        fftw_free(zoom);
        fftw_free(real);
        fftw_free(freq);
        fftw_free(padReal);
        fftw_free(padSpec);
    }
};

SweepAnalyzer::SweepAnalyzer() = default;
SweepAnalyzer::~SweepAnalyzer() = default;

std::string CheckHarmonicGap(const gen::LogSweepPlan& plan, int harmonics, int window) {
    if (harmonics < 2) return {};
    const double gap = plan.L * std::log(double(harmonics) / (harmonics - 1)) * plan.rate;
    if (gap >= window) return {};
    char text[240];
    std::snprintf(text, sizeof text,
                  "harmonics %d and %d would overlap: their responses lie %.0f samples apart, less than the "
                  "%d-sample window; use a longer sweep or fewer harmonics",
                  harmonics - 1, harmonics, gap, window);
    return text;
}

std::string SweepAnalyzer::Prepare(std::span<const double> stimulus, const gen::LogSweepPlan& plan, double f1,
                                   size_t captureFrames, const AnalysisOptions& options) {
    if (options.harmonics < 1 || options.harmonics > kMaxHarmonic) return "harmonics are counted from 1 to 9";
    if (options.harmonicPre < 0 || options.harmonicPre >= options.harmonicWindow || options.linearPre < 0 ||
        options.linearPre >= options.linearWindow)
        return "a window's part before the response must be shorter than the window";
    if (stimulus.empty() || captureFrames < stimulus.size()) return "the capture must be as long as the sweep";
    if (std::string why = CheckHarmonicGap(plan, options.harmonics, options.harmonicWindow); !why.empty())
        return why;
    m_opt = options;
    if (options.harmonics >= 2) {
        const double advance2 = plan.L * std::log(2.0) * plan.rate;
        const int room = int(std::floor(advance2)) - (options.harmonicWindow - options.harmonicPre);
        if (room < 256) return "the linear response's window would reach the second harmonic's: use a longer sweep";
        m_opt.linearPre = std::min(options.linearPre, room);
    }
    m_plan = plan;
    m_f1 = f1;
    m_capture = captureFrames;
    const double advanceMax = plan.L * std::log(double(std::max(2, options.harmonics))) * plan.rate;
    m_n = NextPow2(captureFrames + size_t(advanceMax) + size_t(options.harmonicWindow + options.linearWindow));
    m_linearPad = NextPow2(size_t(options.linearWindow) * 4);
    m_harmonicPad = NextPow2(size_t(options.harmonicWindow) * 8);
    const size_t bins = m_n / 2 + 1;

    m_p = std::make_unique<Plans>();
    m_p->real = fftw_alloc_real(m_n);
    m_p->freq = fftw_alloc_complex(bins);
    m_p->forward = fftw_plan_dft_r2c_1d(int(m_n), m_p->real, m_p->freq, FFTW_ESTIMATE);
    m_p->backward = fftw_plan_dft_c2r_1d(int(m_n), m_p->freq, m_p->real, FFTW_ESTIMATE);
    const size_t pad = std::max(m_linearPad, m_harmonicPad);
    m_p->padReal = fftw_alloc_real(pad);
    m_p->padSpec = fftw_alloc_complex(pad / 2 + 1);
    m_p->linearPlan = fftw_plan_dft_r2c_1d(int(m_linearPad), m_p->padReal, m_p->padSpec, FFTW_ESTIMATE);
    m_p->harmonicPlan = fftw_plan_dft_r2c_1d(int(m_harmonicPad), m_p->padReal, m_p->padSpec, FFTW_ESTIMATE);

    // The band: from f1 to the sweep's end (below Nyquist), falling over an
    // eighth of an octave at the top. The linear response's band rises over
    // a quarter octave from f1. Its ringing, though tens of dB down, lasts
    // about as long as the reciprocal of that rise (a quarter second at
    // 20 Hz) and reaches back to the harmonic responses L ln m before it,
    // which stand there far below it: a clean 48 kHz float loopback read
    // H2 near 40 Hz at -101 dB. The harmonics are read only at m f >= 2 f1,
    // so they come from a band of their own that rises over the whole
    // octave below 2 f1 along a raised cosine applied three times (flat to
    // its seventh derivative at both ends): its ringing has died out long
    // before L ln 2, and the harmonic responses stand apart from the
    // linear one as the method assumes.
    m_bandLow = f1;
    m_bandHigh = std::min(plan.endFrequency, 0.98 * plan.rate / 2);
    const double lowTop = m_bandLow * std::pow(2.0, 0.25), highFoot = m_bandHigh * std::pow(2.0, -0.125);
    const double harmonicTop = std::min(2 * m_bandLow, m_bandHigh);
    auto linearBand = [&](double f) { return BandGain(f, m_bandLow, lowTop, highFoot, m_bandHigh, RaisedCosine); };
    auto harmonicBand = [&](double f) {
        return BandGain(f, m_bandLow, harmonicTop, highFoot, m_bandHigh,
                        [](double x) { return RaisedCosine(RaisedCosine(RaisedCosine(x))); });
    };
    std::fill(m_p->real, m_p->real + m_n, 0.0);
    std::copy(stimulus.begin(), stimulus.end(), m_p->real);
    fftw_execute(m_p->forward);
    m_inverse.assign(bins, cd{});
    std::vector<cd> harmonicInverse(bins);
    std::vector<double> harmonicGain(bins, 0.0);
    for (size_t k = 1; k < bins; ++k) {
        const double f = double(k) * plan.rate / double(m_n);
        const double b = linearBand(f);
        harmonicGain[k] = harmonicBand(f);
        const cd x(m_p->freq[k][0], m_p->freq[k][1]);
        const double p = std::norm(x);
        if (b > 0 && p > 0) m_inverse[k] = b * std::conj(x) / p;
        if (harmonicGain[k] > 0 && p > 0) harmonicInverse[k] = harmonicGain[k] * std::conj(x) / p;
        // The pulse: the stimulus through the same inverse.
        m_p->freq[k][0] = b;
        m_p->freq[k][1] = 0;
    }
    m_p->freq[0][0] = m_p->freq[0][1] = 0;
    fftw_execute(m_p->backward);
    std::vector<double> pulse(m_p->real, m_p->real + m_n);
    for (double& v : pulse) v /= double(m_n);

    m_linearWindow = CutWindow(m_opt.linearWindow, m_opt.linearPre);
    m_harmonicWindow = CutWindow(options.harmonicWindow, options.harmonicPre);
    auto pulseSpectrum = [&](const std::vector<double>& w, int pre, size_t padN, fftw_plan plan) {
        std::fill(m_p->padReal, m_p->padReal + padN, 0.0);
        for (size_t i = 0; i < w.size(); ++i)
            m_p->padReal[i] = w[i] * pulse[(i + m_n - size_t(pre)) % m_n];
        fftw_execute(plan);
        std::vector<cd> s(padN / 2 + 1);
        for (size_t k = 0; k < s.size(); ++k) s[k] = cd(m_p->padSpec[k][0], m_p->padSpec[k][1]);
        return s;
    };
    m_pulseLinear = pulseSpectrum(m_linearWindow, m_opt.linearPre, m_linearPad, m_p->linearPlan);
    // The harmonics' pulse: the stimulus through their inverse.
    for (size_t k = 0; k < bins; ++k) {
        m_p->freq[k][0] = harmonicGain[k];
        m_p->freq[k][1] = 0;
    }
    fftw_execute(m_p->backward);
    for (size_t i = 0; i < m_n; ++i) pulse[i] = m_p->real[i] / double(m_n);
    m_pulseHarmonicMag.clear();
    for (const cd& v : pulseSpectrum(m_harmonicWindow, options.harmonicPre, m_harmonicPad, m_p->harmonicPlan))
        m_pulseHarmonicMag.push_back(std::abs(v));
    m_spectrum.resize(bins);
    // The two bands differ from f1 to 2 f1 only: the harmonics' deconvolution
    // is the linear one plus that narrow band's, which is made on a coarse
    // grid (zoomed down about the band's middle, oversampled 32 times) and
    // interpolated where the harmonic windows need it. Its error, about 1e-6
    // of that band's part, is far below anything a harmonic window holds.
    m_zoomFirst = 0;
    size_t last = 0;
    for (size_t k = 1; k < bins; ++k)
        if (harmonicInverse[k] != m_inverse[k]) {
            if (m_zoomFirst == 0) m_zoomFirst = k;
            last = k;
        }
    m_zoomDiff.clear();
    if (m_zoomFirst > 0) {
        for (size_t k = m_zoomFirst; k <= last; ++k) m_zoomDiff.push_back(harmonicInverse[k] - m_inverse[k]);
        m_zoomN = std::min(m_n, NextPow2(32 * m_zoomDiff.size()));
        m_p->zoom = fftw_alloc_complex(m_zoomN);
        m_p->zoomPlan = fftw_plan_dft_1d(int(m_zoomN), m_p->zoom, m_p->zoom, FFTW_BACKWARD, FFTW_ESTIMATE);
    }
    m_harmonicFade.assign(m_harmonicPad / 2 + 1, 1.0);
    for (size_t k = 1; k < m_harmonicFade.size(); ++k) {
        const double hz = double(k) * plan.rate / double(m_harmonicPad);
        if (hz > f1 * 2) m_harmonicFade[k] = FadeGain(plan, f1, options.fadeOctaves, hz);  // the fade-out only
    }
    return {};
}

std::string SweepAnalyzer::Analyze(std::span<const double> capture, SweepResult& out) {
    if (!m_p) return "the analysis has no sweep prepared";
    if (capture.size() != m_capture) return "the capture's length differs from the one prepared";
    const size_t bins = m_n / 2 + 1;
    const double rate = m_plan.rate;

    // Deconvolution.
    std::fill(m_p->real, m_p->real + m_n, 0.0);
    std::copy(capture.begin(), capture.end(), m_p->real);
    fftw_execute(m_p->forward);
    for (size_t k = 0; k < bins; ++k) {
        m_spectrum[k] = cd(m_p->freq[k][0], m_p->freq[k][1]) / double(m_n);
        const cd z = m_spectrum[k] * m_inverse[k];
        m_p->freq[k][0] = z.real();
        m_p->freq[k][1] = z.imag();
    }
    fftw_execute(m_p->backward);
    const double* h = m_p->real;

    // The linear response's peak: it lies in the capture beyond the sweep.
    const size_t searchEnd = std::min(m_n / 2, m_capture - m_plan.frames + 1 + size_t(m_opt.linearPre));
    size_t peak = 0;
    for (size_t i = 0; i < std::max<size_t>(searchEnd, 1); ++i)
        if (std::abs(h[i]) > std::abs(h[peak])) peak = i;
    if (h[peak] == 0) return "no sweep found in the capture: check the cable and the chosen devices";

    // The linear response, cut and transformed.
    const long start = long(peak) - m_opt.linearPre;
    const size_t P1 = m_linearPad;
    std::fill(m_p->padReal, m_p->padReal + P1, 0.0);
    out.impulse.resize(size_t(m_opt.linearWindow));
    for (size_t i = 0; i < size_t(m_opt.linearWindow); ++i) {
        const double v = h[size_t((long(m_n) + start + long(i)) % long(m_n))];
        out.impulse[i] = v;
        m_p->padReal[i] = v * m_linearWindow[i];
    }
    out.impulseStart = start;
    fftw_execute(m_p->linearPlan);
    const size_t b1 = P1 / 2 + 1;
    std::vector<cd> seg(b1);
    for (size_t k = 0; k < b1; ++k) seg[k] = cd(m_p->padSpec[k][0], m_p->padSpec[k][1]);

    // Sub-sample peak: the band-limited interpolation of the cut response,
    // s(t) = (1/P) sum c_k Re(S_k e^{j w_k t}), maximised by Newton's method.
    const size_t kLow = size_t(m_bandLow / rate * double(P1)), kHigh = std::min(b1 - 1, size_t(m_bandHigh / rate * double(P1)) + 1);
    double t = m_opt.linearPre;
    double value = 0;
    for (int iter = 0; iter < 12; ++iter) {
        double s0 = 0, s1 = 0, s2 = 0;
        ForPhasors(kLow, kHigh, 2 * kPi * t / double(P1), [&](size_t k, cd turn) {
            const double w = 2 * kPi * double(k) / double(P1);
            const cd e = 2.0 * seg[k] * turn;
            s0 += e.real();
            s1 -= w * e.imag();
            s2 -= w * w * e.real();
        });
        value = s0 / double(P1);
        if (s2 == 0) break;
        double step = -s1 / s2;
        step = std::clamp(step, -0.5, 0.5);
        t += step;
        if (std::abs(step) < 1e-9) break;
    }
    out.rate = rate;
    out.delaySamples = double(start) + t;
    out.delayMs = out.delaySamples / rate * 1000;
    out.polarity = value < 0 ? -1 : 1;

    // The linear response: divided by the pulse cut the same way, delay removed.
    out.linearPad = P1;
    out.linear.resize(b1);
    // seg refers to `start`, the pulse's cut to -linearPre: H = seg / r e^{-jw (start + pre)}.
    ForPhasors(0, b1 - 1, -2 * kPi * (double(start + m_opt.linearPre) - out.delaySamples) / double(P1), [&](size_t k, cd turn) {
        const cd r = m_pulseLinear[k];
        out.linear[k] = std::norm(r) > 1e-24 ? seg[k] / r * turn : cd{};
    });

    // Harmonic responses: each L ln(m) before the linear one, from the
    // deconvolution through the harmonics' own band: h plus the bands'
    // difference d(t) = 2 Re(e^{j 2 pi c t / N} g(t)), g on the zoomed grid
    // of M points (one every N / M samples) about the middle bin c.
    const size_t zq = m_zoomDiff.size(), centre = m_zoomFirst + zq / 2, step = m_n / std::max<size_t>(m_zoomN, 1);
    if (zq > 0) {
        std::fill(&m_p->zoom[0][0], &m_p->zoom[0][0] + 2 * m_zoomN, 0.0);
        for (size_t q = 0; q < zq; ++q) {
            const cd z = m_spectrum[m_zoomFirst + q] * m_zoomDiff[q];
            const size_t at = (q + m_zoomN - zq / 2) % m_zoomN;
            m_p->zoom[at][0] = z.real();
            m_p->zoom[at][1] = z.imag();
        }
        fftw_execute(m_p->zoomPlan);
    }
    // g at sample t: four-point Lagrange interpolation on the grid.
    auto difference = [&](size_t t, cd shift) {
        const size_t u = t / step;
        const double x = double(t % step) / double(step);
        auto g = [&](size_t i) {
            const size_t j = (i + m_zoomN) % m_zoomN;
            return cd(m_p->zoom[j][0], m_p->zoom[j][1]);
        };
        const cd v = g(u + m_zoomN - 1) * (-x * (x - 1) * (x - 2) / 6) + g(u) * ((x + 1) * (x - 1) * (x - 2) / 2) +
                     g(u + 1) * (-(x + 1) * x * (x - 2) / 2) + g(u + 2) * ((x + 1) * x * (x - 1) / 6);
        return 2 * (shift * v).real();
    };
    out.harmonicPad = m_harmonicPad;
    out.harmonics = m_opt.harmonics;
    const size_t bh = m_harmonicPad / 2 + 1;
    out.harmonicMag.assign(size_t(std::max(0, m_opt.harmonics - 1)), {});
    for (int m = 2; m <= m_opt.harmonics; ++m) {
        const double at = out.delaySamples - m_plan.L * std::log(double(m)) * rate;
        const long hs = long(std::floor(at)) - m_opt.harmonicPre;
        std::fill(m_p->padReal, m_p->padReal + m_harmonicPad, 0.0);
        const size_t first = size_t((hs % long(m_n) + long(m_n)) % long(m_n));
        // e^{j 2 pi c t / N} along the window, renewed every 256 samples.
        cd shift, turn = std::polar(1.0, 2 * kPi * double(centre) / double(m_n));
        for (size_t i = 0; i < m_harmonicWindow.size(); ++i) {
            const size_t t = (first + i) % m_n;
            double v = h[t];
            if (zq > 0) {
                shift = i % 256 == 0 ? std::polar(1.0, 2 * kPi * double((centre * t) % m_n) / double(m_n)) : shift * turn;
                v += difference(t, shift);
            }
            m_p->padReal[i] = m_harmonicWindow[i] * v;
        }
        fftw_execute(m_p->harmonicPlan);
        std::vector<double>& mag = out.harmonicMag[size_t(m - 2)];
        mag.resize(bh);
        for (size_t k = 0; k < bh; ++k) {
            const double r = m_pulseHarmonicMag[k];
            // Where the fade-out leaves less than a tenth of the sweep the
            // harmonic falls away with it (0.8 dB low at 0.008, nothing at
            // the end): not measured.
            mag[k] = r > 1e-12 && m_harmonicFade[k] >= kLeastFadeGain
                         ? std::sqrt(m_p->padSpec[k][0] * m_p->padSpec[k][0] + m_p->padSpec[k][1] * m_p->padSpec[k][1]) / r * m_harmonicFade[k]
                         : 0;
        }
    }

    out.bandLow = m_bandLow;
    out.bandHigh = std::min(m_bandHigh, 0.95 * rate / 2);
    BuildTable(out);
    return {};
}

cd SweepResult::Response(double hz) const {
    if (linear.empty()) return {};
    return AtBin(linear, hz / rate * double(linearPad));
}

double SweepResult::GroupDelayMs(double hz) const {
    if (linear.size() < 3) return kNaN;
    // A central difference over two bins around hz, on the response with the
    // delay removed; the delay added back.
    const double step = rate / double(linearPad);  // Hz per bin
    const double dphi = std::arg(Response(hz + step) * std::conj(Response(hz - step)));
    const double dw = 2 * kPi * 2 / double(linearPad);  // radians per sample over two bins
    return (delaySamples - dphi / dw) / rate * 1000;
}

double SweepResult::HarmonicDb(int m, double hz) const {
    if (m < 2 || m > harmonics || m * hz > bandHigh || hz < bandLow) return kNaN;
    const std::vector<double>& mag = harmonicMag[size_t(m - 2)];
    const double bin = m * hz / rate * double(harmonicPad);
    // Between a bin measured and one not, nothing is.
    const size_t below = std::min(size_t(std::max(0.0, bin)), mag.size() - 1);
    if (!(mag[below] > 0) || !(mag[std::min(below + 1, mag.size() - 1)] > 0)) return kNaN;
    const double hm = AtBin(mag, bin);
    const double h1 = std::abs(Response(hz));
    if (!(hm > 0) || !(h1 > 0)) return kNaN;
    return 20 * std::log10(hm / h1);
}

double SweepResult::ThdDb(double hz) const {
    double sum = 0;
    bool any = false;
    for (int m = 2; m <= harmonics; ++m) {
        const double db = HarmonicDb(m, hz);
        if (std::isnan(db)) continue;
        sum += std::pow(10.0, db / 10);
        any = true;
    }
    return any && sum > 0 ? 10 * std::log10(sum) : kNaN;
}

}  // namespace resp
