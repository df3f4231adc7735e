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
    ~Plans() {
        for (fftw_plan p : {forward, backward, linearPlan, harmonicPlan})
            if (p) fftw_destroy_plan(p);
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

    // The band: from f1 to the sweep's end (below Nyquist), tapered over a
    // quarter octave at the bottom and an eighth at the top.
    m_bandLow = f1;
    m_bandHigh = std::min(plan.endFrequency, 0.98 * plan.rate / 2);
    const double lowTop = m_bandLow * std::pow(2.0, 0.25), highFoot = m_bandHigh * std::pow(2.0, -0.125);
    std::fill(m_p->real, m_p->real + m_n, 0.0);
    std::copy(stimulus.begin(), stimulus.end(), m_p->real);
    fftw_execute(m_p->forward);
    m_inverse.assign(bins, cd{});
    for (size_t k = 1; k < bins; ++k) {
        const double f = double(k) * plan.rate / double(m_n);
        double b = 0;
        if (f >= m_bandLow && f <= m_bandHigh) {
            b = 1;
            if (f < lowTop) b = 0.5 - 0.5 * std::cos(kPi * std::log(f / m_bandLow) / std::log(lowTop / m_bandLow));
            if (f > highFoot) b = 0.5 + 0.5 * std::cos(kPi * std::log(f / highFoot) / std::log(m_bandHigh / highFoot));
        }
        const cd x(m_p->freq[k][0], m_p->freq[k][1]);
        const double p = std::norm(x);
        if (b > 0 && p > 0) m_inverse[k] = b * std::conj(x) / p;
        // The pulse: the stimulus through the same inverse.
        m_p->freq[k][0] = b;
        m_p->freq[k][1] = 0;
    }
    m_p->freq[0][0] = m_p->freq[0][1] = 0;
    fftw_execute(m_p->backward);
    m_pulse.assign(m_p->real, m_p->real + m_n);
    for (double& v : m_pulse) v /= double(m_n);

    m_linearWindow = CutWindow(m_opt.linearWindow, m_opt.linearPre);
    m_harmonicWindow = CutWindow(options.harmonicWindow, options.harmonicPre);
    auto pulseSpectrum = [&](const std::vector<double>& w, int pre, size_t padN, fftw_plan plan) {
        std::fill(m_p->padReal, m_p->padReal + padN, 0.0);
        for (size_t i = 0; i < w.size(); ++i)
            m_p->padReal[i] = w[i] * m_pulse[(i + m_n - size_t(pre)) % m_n];
        fftw_execute(plan);
        std::vector<cd> s(padN / 2 + 1);
        for (size_t k = 0; k < s.size(); ++k) s[k] = cd(m_p->padSpec[k][0], m_p->padSpec[k][1]);
        return s;
    };
    m_pulseLinear = pulseSpectrum(m_linearWindow, m_opt.linearPre, m_linearPad, m_p->linearPlan);
    // The pulse's ringing (from the band's tapers) still reaches the
    // harmonic windows L ln m before its peak, far below it but above the
    // harmonics of a clean device at the bottom of the band: each window's
    // share of the pulse is kept, to be taken out as the linear response
    // puts it there.
    m_pulseTail.assign(size_t(std::max(0, options.harmonics - 1)), {});
    for (int m = 2; m <= options.harmonics; ++m) {
        // pulse(i + s) for i in the window, s = -(L ln m) - harmonicPre.
        const double shift = -plan.L * std::log(double(m)) * plan.rate - options.harmonicPre;
        const double whole = std::floor(shift), frac = shift - whole;
        for (size_t k = 0; k < bins; ++k) {
            const double f = double(k) * plan.rate / double(m_n);
            double b = 0;
            if (k > 0 && f >= m_bandLow && f <= m_bandHigh) {
                b = 1;
                if (f < lowTop) b = 0.5 - 0.5 * std::cos(kPi * std::log(f / m_bandLow) / std::log(lowTop / m_bandLow));
                if (f > highFoot) b = 0.5 + 0.5 * std::cos(kPi * std::log(f / highFoot) / std::log(m_bandHigh / highFoot));
            }
            const cd z = b * std::polar(1.0, 2 * kPi * double(k) * frac / double(m_n)) / double(m_n);
            m_p->freq[k][0] = z.real();
            m_p->freq[k][1] = z.imag();
        }
        fftw_execute(m_p->backward);
        std::fill(m_p->padReal, m_p->padReal + m_harmonicPad, 0.0);
        for (size_t i = 0; i < m_harmonicWindow.size(); ++i)
            m_p->padReal[i] = m_harmonicWindow[i] * m_p->real[size_t(((long(whole) + long(i)) % long(m_n) + long(m_n)) % long(m_n))];
        fftw_execute(m_p->harmonicPlan);
        auto& tail = m_pulseTail[size_t(m - 2)];
        tail.resize(m_harmonicPad / 2 + 1);
        for (size_t k = 0; k < tail.size(); ++k) tail[k] = cd(m_p->padSpec[k][0], m_p->padSpec[k][1]);
    }
    m_harmonicFade.assign(m_harmonicPad / 2 + 1, 1.0);
    for (size_t k = 1; k < m_harmonicFade.size(); ++k) {
        const double hz = double(k) * plan.rate / double(m_harmonicPad);
        if (hz > f1 * 2) m_harmonicFade[k] = FadeGain(plan, f1, options.fadeOctaves, hz);  // the fade-out only
    }
    m_pulseHarmonic = pulseSpectrum(m_harmonicWindow, options.harmonicPre, m_harmonicPad, m_p->harmonicPlan);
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
        const cd z = cd(m_p->freq[k][0], m_p->freq[k][1]) * m_inverse[k] / double(m_n);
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
        for (size_t k = kLow; k <= kHigh; ++k) {
            const double w = 2 * kPi * double(k) / double(P1);
            const cd e = seg[k] * std::polar(2.0, w * t);
            s0 += e.real();
            s1 -= w * e.imag();
            s2 -= w * w * e.real();
        }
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
    for (size_t k = 0; k < b1; ++k) {
        const double w = 2 * kPi * double(k) / double(P1);
        const cd r = m_pulseLinear[k];
        // seg refers to `start`, the pulse's cut to -linearPre: H = seg / r e^{-jw (start + pre)}.
        const cd hk = std::abs(r) > 1e-12 ? seg[k] / r : cd{};
        out.linear[k] = hk * std::polar(1.0, -w * (double(start + m_opt.linearPre) - out.delaySamples));
    }

    // Harmonic responses: each L ln(m) before the linear one.
    out.harmonicPad = m_harmonicPad;
    out.harmonics = m_opt.harmonics;
    const size_t bh = m_harmonicPad / 2 + 1;
    out.harmonicMag.assign(size_t(std::max(0, m_opt.harmonics - 1)), {});
    for (int m = 2; m <= m_opt.harmonics; ++m) {
        const double at = out.delaySamples - m_plan.L * std::log(double(m)) * rate;
        const long hs = long(std::floor(at)) - m_opt.harmonicPre;
        std::fill(m_p->padReal, m_p->padReal + m_harmonicPad, 0.0);
        for (size_t i = 0; i < m_harmonicWindow.size(); ++i)
            m_p->padReal[i] = m_harmonicWindow[i] * h[size_t(((hs + long(i)) % long(m_n) + long(m_n)) % long(m_n))];
        fftw_execute(m_p->harmonicPlan);
        std::vector<double>& mag = out.harmonicMag[size_t(m - 2)];
        mag.resize(bh);
        // The window starts `lag` samples later relative to the linear
        // response's peak than the pulse's tail was cut: its share comes
        // that much earlier in the window, times the linear response.
        const double lag = (at - std::floor(at));
        const std::vector<cd>& tail = m_pulseTail[size_t(m - 2)];
        for (size_t k = 0; k < bh; ++k) {
            const double r = std::abs(m_pulseHarmonic[k]);
            cd v(m_p->padSpec[k][0], m_p->padSpec[k][1]);
            const double hz = double(k) * rate / double(m_harmonicPad);
            if (hz < 4 * m_bandLow)
                v -= out.Response(hz) * tail[k] * std::polar(1.0, -2 * kPi * double(k) * lag / double(m_harmonicPad));
            // Where the fade-out leaves less than a tenth of the sweep the
            // harmonic falls away with it (0.8 dB low at 0.008, nothing at
            // the end): not measured.
            mag[k] = r > 1e-12 && m_harmonicFade[k] >= kLeastFadeGain ? std::abs(v) / r * m_harmonicFade[k] : 0;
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
