/*
 * Computes one channel's power spectrum with FFTW real transforms, then reads levels, peaks and
 * distortion figures from it. WindowTable builds a cosine-sum window and the gains used to correct
 * levels. RealFft keeps one plan and buffer pair per transform size. SpectrumAnalyzer windows each
 * frame into that buffer, scales the bins to full-scale power and folds them into an average and a
 * peak hold. Configure must have run before Process, because it sizes the window and the bin
 * vectors that Process indexes; the constructor calls it. The free functions then turn such
 * spectra into dB offsets, interpolated peaks, THD, THD+N, SNR, SINAD and plot-axis positions.
 */
#include "frequency/SpectrumAnalyzer.h"

#include <fftw3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string>

namespace frequency {

namespace {

// One row of the window table: the enum value, its text name and its cosine-sum coefficients.
// `terms` counts how many entries of `a` are used, and `lobeBins` is the main-lobe half-width that
// peak searches and tone exclusion step over.
struct WindowInfo {
    WindowKind kind;
    std::string_view name;
    // Cosine-sum coefficients: w[n] = sum_m (-1)^m a[m] cos(2 pi m n / N).
    std::array<double, 5> a;
    int terms;
    int lobeBins;
};

// The row order is the order WindowNames joins the names in; in every row the lobe half-width
// equals the number of terms.
constexpr WindowInfo kWindows[] = {
    {WindowKind::Rectangular, "rectangular", {1, 0, 0, 0, 0}, 1, 1},
    {WindowKind::Hann, "hann", {0.5, 0.5, 0, 0, 0}, 2, 2},
    {WindowKind::Hamming, "hamming", {0.54, 0.46, 0, 0, 0}, 2, 2},
    {WindowKind::BlackmanHarris, "blackman-harris", {0.35875, 0.48829, 0.14128, 0.01168, 0}, 4, 4},
    {WindowKind::FlatTop, "flat-top",
     {0.21557895, 0.41663158, 0.277263158, 0.083578947, 0.006947368}, 5, 5},
};

// Linear search over the table; an enum value with no row falls back to the Hann row at index 1.
const WindowInfo& InfoOf(WindowKind k) {
    for (const WindowInfo& i : kWindows)
        if (i.kind == k) return i;
    return kWindows[1];
}

// Returns sin(pi x)/(pi x), with the limit 1 at x = 0 so that Response(0) comes out exact instead
// of dividing by a near-zero px.
double Sinc(double x) {
    if (std::fabs(x) < 1e-12) return 1.0;
    const double px = std::numbers::pi * x;
    return std::sin(px) / px;
}

}  // namespace

std::string_view WindowName(WindowKind w) { return InfoOf(w).name; }

// Exact, case-sensitive match against the table's names: "hann" gives Hann, while "Hann" gives
// nullopt.
std::optional<WindowKind> WindowFromName(std::string_view name) {
    for (const WindowInfo& i : kWindows)
        if (i.name == name) return i.kind;
    return std::nullopt;
}

// With separator ", " this gives "rectangular, hann, hamming, blackman-harris, flat-top"; the
// separator goes only between names.
std::string WindowNames(std::string_view separator) {
    std::string s;
    for (const WindowInfo& i : kWindows) {
        if (!s.empty()) s += separator;
        s += i.name;
    }
    return s;
}

// n & (n - 1) clears the lowest set bit, so it is zero only for powers of two. Together with the
// range check, 512, 1024 ... 65536 pass, while 1000 or 0 fail.
bool IsValidFftSize(long n) {
    return n >= kMinFftSize && n <= kMaxFftSize && (n & (n - 1)) == 0;
}

// Samples the periodic form (dividing by size, not size - 1) and sums w and w^2 in the same pass.
// coherentGain is the mean of w, and noiseBandwidth is N sum w^2 / (sum w)^2. For Hann the mean is
// 0.5 and the mean square is 0.375, which gives 0.375 / 0.25 = 1.5 bins; a rectangular window
// gives 1. size must be positive, since every division here is by size or by s1.
WindowTable WindowTable::Make(WindowKind kind, int size) {
    const WindowInfo& info = InfoOf(kind);
    WindowTable t;
    t.kind = kind;
    t.lobeBins = info.lobeBins;
    t.w.resize(size_t(size));
    double s1 = 0, s2 = 0;
    for (int n = 0; n < size; ++n) {
        double v = 0, sign = 1;
        // The sign flips for each term to match the (-1)^m of the formula, so Hann at n = 0 is 0.5
        // - 0.5 = 0.
        for (int m = 0; m < info.terms; ++m, sign = -sign)
            v += sign * info.a[size_t(m)] * std::cos(2.0 * std::numbers::pi * m * n / size);
        t.w[size_t(n)] = v;
        s1 += v;
        s2 += v * v;
    }
    t.coherentGain = s1 / size;
    t.noiseBandwidth = size * s2 / (s1 * s1);
    return t;
}

// Dividing by a[0] makes Response(0) = 1, because at 0 every shifted sinc vanishes. Hann at half a
// bin gives (0.5 × 0.637 + 0.25 × (0.637 - 0.212)) / 0.5 = 0.849, which is the scalloping that
// InterpolatePeak undoes.
double WindowTable::Response(double bins) const {
    // The transform of a cosine sum is the same sum of shifted sincs; with
    // the alternating signs of the terms they all add in phase.
    const WindowInfo& info = InfoOf(kind);
    double r = info.a[0] * Sinc(bins);
    for (int m = 1; m < info.terms; ++m)
        r += 0.5 * info.a[size_t(m)] * (Sinc(bins - m) + Sinc(bins + m));
    return r / info.a[0];
}

// ---- RealFft ---------------------------------------------------------------

struct RealFft::Plan {
    int n = 0;
    double* in = nullptr;
    fftw_complex* out = nullptr;
    fftw_plan plan = nullptr;
    // The plan is destroyed before the FFTW buffers it was made on.
    ~Plan() {
        if (plan) fftw_destroy_plan(plan);
        fftw_free(in);
        fftw_free(out);
    }
};

// These are defaulted here, where Plan is a complete type, because unique_ptr<Plan> needs the full
// type to delete it.
RealFft::~RealFft() = default;
RealFft::RealFft(RealFft&&) noexcept = default;
RealFft& RealFft::operator=(RealFft&&) noexcept = default;

// Finds or creates the plan for n. The map holds unique_ptrs, so the returned reference and its
// buffer pointers stay valid while later sizes are inserted. Any n is planned; callers pass the
// configured size.
RealFft::Plan& RealFft::PlanFor(int n) {
    auto it = m_plans.find(n);
    if (it != m_plans.end()) return *it->second;
    auto p = std::make_unique<Plan>();
    p->n = n;
    p->in = fftw_alloc_real(size_t(n));
    p->out = fftw_alloc_complex(size_t(n / 2 + 1));
    // Zeroes the input, so an Execute made before any input is written transforms zeros.
    std::fill(p->in, p->in + n, 0.0);
    // FFTW_ESTIMATE plans at once without touching the buffers; measured
    // plans gain little for a real transform of these sizes.
    p->plan = fftw_plan_dft_r2c_1d(n, p->in, p->out, FFTW_ESTIMATE);
    return *m_plans.emplace(n, std::move(p)).first->second;
}

// Each accessor goes through PlanFor, so calling Input(n) alone is enough to create the plan;
// Configure relies on this.
double* RealFft::Input(int n) { return PlanFor(n).in; }
// FFTW stores each complex value as double[2], so out[0][0] starts an array of n/2 + 1 interleaved
// re, im pairs.
const double* RealFft::Output(int n) { return &PlanFor(n).out[0][0]; }
void RealFft::Execute(int n) { fftw_execute(PlanFor(n).plan); }

// ---- SpectrumAnalyzer ------------------------------------------------------

SpectrumAnalyzer::SpectrumAnalyzer() {
    // Configure returns early when the settings compare equal to m_settings, so this flag forces
    // the first call to build the window and the buffers even when the request equals the
    // defaults.
    m_configured = false;
    Configure(SpectrumSettings{});
}

void SpectrumAnalyzer::Configure(const SpectrumSettings& requested) {
    // The request is cleaned up before the comparison. An invalid size becomes 8192, averageCount
    // becomes at least 1, and overlap is clamped to 0 ... 0.875, so a request that differs only in
    // out-of-range values can equal the current settings and change nothing.
    SpectrumSettings s = requested;
    if (!IsValidFftSize(s.size)) s.size = 8192;
    s.averageCount = std::max(1, s.averageCount);
    s.overlap = std::clamp(s.overlap, 0.0, 0.875);
    if (m_configured && s == m_settings) return;
    // Only the size and the window decide the window table and the bin count. A change to
    // averaging or overlap skips the reallocation but still resets the average and peak hold
    // below.
    const bool shapeChanged = !m_configured || s.size != m_settings.size || s.window != m_settings.window;
    m_settings = s;
    m_configured = true;
    if (shapeChanged) {
        m_window = WindowTable::Make(s.window, s.size);
        // A real transform of N points has N/2 + 1 distinct bins, from DC to Nyquist; 8192 points
        // give 4097.
        const size_t bins = size_t(s.size / 2 + 1);
        m_latest.assign(bins, 0.0);
        m_average.assign(bins, 0.0);
        m_peak.assign(bins, 0.0);
        m_fft.Input(s.size);  // the plan, made now rather than on the first block
    }
    // Every accepted change restarts averaging and peak hold, so no average mixes spectra taken
    // under different settings.
    ResetAverage();
    ResetPeakHold();
}

void SpectrumAnalyzer::ResetAverage() {
    std::fill(m_average.begin(), m_average.end(), 0.0);
    m_count = 0;
}

void SpectrumAnalyzer::ResetPeakHold() { std::fill(m_peak.begin(), m_peak.end(), 0.0); }

// All three spans must match the current bin count, so a saved state is accepted only under the
// same transform size. The count is stored as given, so Count averaging resumes with the weight it
// had reached.
bool SpectrumAnalyzer::Restore(int count, std::span<const double> average, std::span<const double> latest,
                               std::span<const double> peak) {
    const size_t bins = m_average.size();
    if (count < 0 || average.size() != bins || latest.size() != bins || peak.size() != bins) return false;
    std::copy(average.begin(), average.end(), m_average.begin());
    std::copy(latest.begin(), latest.end(), m_latest.begin());
    std::copy(peak.begin(), peak.end(), m_peak.begin());
    m_count = count;
    return true;
}

void SpectrumAnalyzer::Process(std::span<const double> frame, double intervalS) {
    const int n = m_settings.size;
    // A frame shorter than the transform is ignored; from a longer frame only the first `size`
    // samples are used.
    if (frame.size() < size_t(n)) return;
    double* in = m_fft.Input(n);
    const double* w = m_window.w.data();
    // The windowed samples are written straight into the plan's input buffer, which Execute reads
    // in place.
    for (int i = 0; i < n; ++i) in[i] = frame[size_t(i)] * w[i];
    m_fft.Execute(n);
    const double* out = m_fft.Output(n);
    // |X| * 2 / sum(w) is a sine's amplitude; DC and Nyquist have no mirror
    // image, so they take half that factor.
    const double g = 2.0 / (n * m_window.coherentGain);
    const double g2 = g * g;
    const size_t bins = m_latest.size();
    for (size_t k = 0; k < bins; ++k) {
        const double re = out[2 * k], im = out[2 * k + 1];
        double p = (re * re + im * im) * g2;
        // For DC, a value v gives |X| = v N cg, which g would double, so the power takes a factor
        // of 1/4. Nyquist is treated the same way.
        if (k == 0 || k == bins - 1) p *= 0.25;
        m_latest[k] = p;
    }

    double weight = 1.0;  // of the new spectrum
    // Count weighs the first N spectra by 1, 1/2, 1/3 ..., which gives their exact mean, and each
    // later spectrum by 1/N. Exponential takes the first spectrum as it is, then weighs each by 1
    // - exp(-dt / tau): spectra 0.5 s apart with tau = 1 s weigh 0.393 each. A tau of 0 or less
    // means no averaging.
    switch (m_settings.averaging) {
        case Averaging::None: weight = 1.0; break;
        case Averaging::Count:
            weight = 1.0 / std::min(m_count + 1, m_settings.averageCount);
            break;
        case Averaging::Exponential:
            weight = m_count == 0 || m_settings.timeConstantS <= 0
                         ? 1.0
                         : 1.0 - std::exp(-std::max(0.0, intervalS) / m_settings.timeConstantS);
            break;
    }
    for (size_t k = 0; k < bins; ++k) {
        m_average[k] += weight * (m_latest[k] - m_average[k]);
        // Peak hold follows the averaged spectrum rather than the latest one, so with averaging on
        // it holds the highest average.
        m_peak[k] = std::max(m_peak[k], m_average[k]);
    }
    ++m_count;
}

// ---- Levels and peaks ------------------------------------------------------

double PowerDb(double power, double offsetDb) {
    // !(power > 0) also catches NaN and negative values, which then get the -300 floor instead of
    // log10's -inf or NaN.
    if (!(power > 0)) return -300.0;
    return 10.0 * std::log10(power) + offsetDb;
}

double DensityOffsetDb(const WindowTable& w, double rate) {
    // The bin width is rate / N, with N taken from the window's length; an empty table uses the
    // whole rate. At 48 kHz with 8192 points and Hann: 5.86 Hz × 1.5 = 8.79 Hz, an offset of -9.44
    // dB.
    const double binHz = w.w.empty() ? rate : rate / double(w.w.size());
    return -10.0 * std::log10(w.noiseBandwidth * binHz);
}

double DbvOffset(double voltsAtFullScale) {
    // A sine that peaks at full scale has an RMS of voltsAtFullScale / sqrt2, so 2 V gives 20
    // log10(1.414) = 3.01 dB.
    return 20.0 * std::log10(voltsAtFullScale / std::numbers::sqrt2);
}

// The amplitude is linear, hence 20 log10; an amplitude of 1.0 gives 0 dBFS.
double Peak::Dbfs() const { return amplitude > 0 ? 20.0 * std::log10(amplitude) : -300.0; }

Peak InterpolatePeak(std::span<const double> power, const WindowTable& w, int k, double rate) {
    const int last = int(power.size()) - 1;
    // The transform size is recovered as 2 × (bins - 1), so `power` must span bins 0 ... N/2. DC,
    // Nyquist and a zero bin are not interpolated: they keep the bin itself and its uncorrected
    // magnitude.
    const int size = 2 * last;
    Peak p;
    p.bin = k;
    const double mk = std::sqrt(power[size_t(k)]);
    if (mk > 0 && k > 0 && k < last) {
        // The larger neighbour gives the side; the ratio of the two
        // magnitudes fixes the offset through the window's response, which
        // falls monotonically over the main lobe.
        const double ml = std::sqrt(power[size_t(k - 1)]), mr = std::sqrt(power[size_t(k + 1)]);
        const int side = mr >= ml ? 1 : -1;
        const double ratio = std::min(1.0, (side > 0 ? mr : ml) / mk);
        // Bisection on the offset d, from 0 to half a bin. A tone d bins off centre leaves |R(1 -
        // d)| / |R(d)| in its neighbour, which rises to 1 at d = 0.5. A model ratio below the
        // measured one therefore means d is larger, and the step raises lo. The ratio is capped at
        // 1, which is its value at half a bin.
        double lo = 0, hi = 0.5;
        for (int it = 0; it < 32; ++it) {  // 2^-33 of a bin
            const double d = 0.5 * (lo + hi);
            const double r = std::fabs(w.Response(1.0 - d)) / std::fabs(w.Response(d));
            (r < ratio ? lo : hi) = d;
        }
        const double d = 0.5 * (lo + hi);
        p.bin = k + side * d;
        // Dividing by the response at d undoes the scalloping; for Hann half a bin off, the peak
        // bin reads only 0.849 of the amplitude.
        p.amplitude = mk / std::fabs(w.Response(d));
    } else {
        p.amplitude = mk;
    }
    p.frequencyHz = BinHz(p.bin, size, rate);
    return p;
}

std::optional<Peak> HighestPeak(std::span<const double> power, const WindowTable& w, double rate) {
    // Uses 0 to rate as the range; clamping hi to the last bin cuts that down to Nyquist.
    return HighestPeak(power, w, rate, 0.0, rate);
}

std::optional<Peak> HighestPeak(std::span<const double> power, const WindowTable& w, double rate, double loHz,
                                double hiHz) {
    const int last = int(power.size()) - 1;
    if (last < 1 || !(rate > 0)) return std::nullopt;
    const double binHz = rate / (2.0 * last);
    // Bins 0 ... lobeBins, the main lobe of DC, are never candidates, so a DC offset's leakage is
    // not reported as a peak; with Hann the search starts at bin 3.
    const int lo = std::max(w.lobeBins + 1, int(std::ceil(loHz / binHz)));
    const int hi = std::min(last, int(std::floor(hiHz / binHz)));
    int best = -1;
    for (int k = lo; k <= hi; ++k)
        if (best < 0 || power[size_t(k)] > power[size_t(best)]) best = k;
    // An all-zero or NaN range gives no peak.
    if (best < 0 || !(power[size_t(best)] > 0)) return std::nullopt;
    return InterpolatePeak(power, w, best, rate);
}

DistortionFigures AnalyseDistortion(std::span<const double> power, const WindowTable& w, double rate) {
    DistortionFigures f;
    const std::optional<Peak> fund = HighestPeak(power, w, rate);
    // Below -140 dBFS there is nothing to measure (a 24-bit converter's
    // own floor is higher).
    if (!fund || fund->amplitude < 1e-7) return f;
    const int last = int(power.size()) - 1;
    const int size = 2 * last;
    const double binHz = rate / size;
    const double nyquist = rate / 2;
    const int L = w.lobeBins;
    // The band in bins, kept clear of the DC lobe and one bin short of Nyquist. At 48 kHz with
    // 8192 points the bins are 5.86 Hz wide, so kLo = max(3, 4) = 4 and kHi = floor(20000 / 5.86)
    // = 3413.
    const int kLo = std::max(L + 1, int(std::ceil(20.0 / binHz)));
    const int kHi = std::min(last - 1, int(std::floor(std::min(20000.0, nyquist) / binHz)));
    if (kHi <= kLo) return f;

    // A tone's bins: its main lobe, and beyond it as long as the window's
    // skirt keeps falling (leakage of an off-bin tone, which is no noise),
    // up to 1/32 of the transform's bins each side.
    std::vector<char> excluded;  // allocation per analysis, not per block
    excluded.assign(size_t(last + 1), 0);
    // The skirt limit is size / 32 bins (256 at 8192 points), and never less than the main lobe.
    const int skirtCap = std::max(L, size / 32);
    // Marks the main lobe around the rounded centre. Each side then widens while the power keeps
    // falling outward, up to skirtCap bins from the centre or the ends of the spectrum.
    auto exclude = [&](double centre) {
        const int c = int(std::lround(centre));
        int lo = std::max(0, c - L), hi = std::min(last, c + L);
        while (lo > 0 && c - lo < skirtCap && power[size_t(lo - 1)] < power[size_t(lo)]) --lo;
        while (hi < last && hi - c < skirtCap && power[size_t(hi + 1)] < power[size_t(hi)]) ++hi;
        for (int k = lo; k <= hi; ++k) excluded[size_t(k)] = 1;
    };
    exclude(fund->bin);

    // Harmonics: the interpolated peak nearest to where each should be.
    const double p1 = fund->amplitude * fund->amplitude / 2;
    double harmonics = 0, harmonicsInBand = 0;
    for (int h = 2; h <= 10; ++h) {
        const double hb = fund->bin * h;
        // Stops at the first harmonic that reaches Nyquist, or whose rounded bin + 1 runs past the
        // last bin, so the ±1 search below stays in range.
        if (hb * binHz >= nyquist || std::lround(hb) + 1 > last) break;
        int k = int(std::lround(hb));
        // Takes the highest of the rounded bin and its two neighbours, because h times the
        // fundamental's interpolated bin need not land on the harmonic's top bin.
        for (int j = std::max(1, k - 1); j <= std::min(last - 1, int(std::lround(hb)) + 1); ++j)
            if (power[size_t(j)] > power[size_t(k)]) k = j;
        const Peak hp = InterpolatePeak(power, w, k, rate);
        const double ph = hp.amplitude * hp.amplitude / 2;
        harmonics += ph;
        // Every harmonic found counts toward THD; only those inside the band also count toward
        // THD+N and SINAD.
        if (hb >= kLo && hb <= kHi) harmonicsInBand += ph;
        exclude(hb);
    }

    // Noise: the band without the fundamental and the harmonics, scaled up
    // to the whole band.
    double noiseSum = 0;
    int counted = 0;
    for (int k = kLo; k <= kHi; ++k) {
        if (excluded[size_t(k)]) continue;
        noiseSum += power[size_t(k)];
        ++counted;
    }
    const int bandBins = kHi - kLo + 1;
    // Summed bin power divided by 2 × noiseBandwidth is a mean square. Scaling by bandBins /
    // counted fills the excluded bins at the average noise density: 3000 of 3410 bins counted
    // multiplies the sum by 1.137.
    const double noise = counted > 0 ? noiseSum / (2 * w.noiseBandwidth) * bandBins / counted : 0.0;
    const double rest = noise + harmonicsInBand;
    // Unless the fundamental's power exceeds the noise plus the in-band harmonics (a SINAD above 3
    // dB), every figure stays empty.
    if (!(p1 > rest)) return f;

    auto db = [](double ratio) -> std::optional<double> {
        // Zero, negative, infinite or NaN ratios give nullopt; SNR is one case, when no bins were
        // counted and the noise is 0.
        if (!(ratio > 0) || !std::isfinite(ratio)) return std::nullopt;
        return 10.0 * std::log10(ratio);
    };
    f.fundamental = fund;
    f.thdDb = db(harmonics / p1);
    f.thdnDb = db(rest / p1);
    f.snrDb = db(p1 / noise);
    f.sinadDb = db((p1 + rest) / rest);
    return f;
}

double FrequencyToX(double hz, double loHz, double hiHz, double width, bool logarithmic) {
    if (logarithmic) {
        if (!(hz > 0) || !(loHz > 0)) return 0;
        // On 10 Hz ... 10 kHz over 900 units, 1 kHz sits at 2/3 of the width, x = 600. A hz or
        // loHz that is not positive maps to 0 instead of taking a log.
        return (std::log10(hz) - std::log10(loHz)) / (std::log10(hiHz) - std::log10(loHz)) * width;
    }
    return (hz - loHz) / (hiHz - loHz) * width;
}

double XToFrequency(double x, double loHz, double hiHz, double width, bool logarithmic) {
    const double t = x / width;
    // Interpolates the exponent, so x = width/2 on 20 Hz ... 20 kHz gives 20 × 1000^0.5 ≈ 632 Hz.
    if (logarithmic) return loHz * std::pow(hiHz / loHz, t);
    return loHz + t * (hiHz - loHz);
}

}  // namespace frequency
