/*
 * Builds the stream played for a synchronized log-sweep measurement and reads a recording of it
 * back. The stream is a faded sweep set between two identical chirp markers. ReadClock finds the
 * first marker with an FFT matched filter and looks for the second in a window sized from
 * kSearchPpm. It then refines the second marker's place to a fraction of a sample by
 * cross-correlating the two captured markers, and the captured spacing over the played spacing
 * gives the clock ratio. SweepSpan uses that reading to reject bad runs, then resamples the sweep
 * and tail onto the output's time scale with a tabled Kaiser-windowed sinc built once on first
 * use. FindDropout scans a signal on its own for exact-zero runs with sound on both sides.
 */
#include "response/SweepRun.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>

#include "platform/BesselI0.h"

namespace resp {

namespace {

constexpr double kPi = 3.14159265358979323846;
// A marker is found when the matched filter's peak stands this far above
// what the capture's power alone would give, ||marker|| RMS(capture): noise
// alone reaches about 13 dB, a clean marker the square root of the samples
// searched (34 dB and more).
constexpr double kFoundDb = 20;
constexpr double kSearchPpm = 1000;  // the second marker is looked for this far from its place

// Smallest power of two not below n: 5000 gives 8192, and 0 or 1 gives 1.
size_t NextPow2(size_t n) {
    size_t p = 1;
    while (p < n) p <<= 1;
    return p;
}

// The interpolation kernel sinc(t) under a Kaiser window (beta 10) reaching
// 64 samples each side, tabled at 4096 points a sample over |t|.
constexpr int kHalfTaps = 64;
constexpr int kPhases = 4096;

const std::vector<double>& Kernel() {
    // Built once, on the first call, as a function-local static; the entry at x = 64 is zero
    // because the window reaches zero at r = 1.
    static const std::vector<double> table = [] {
        std::vector<double> t(size_t(kHalfTaps * kPhases + 2), 0.0);
        const double norm = BesselI0(10);
        for (size_t i = 0; i <= size_t(kHalfTaps * kPhases); ++i) {
            const double x = double(i) / kPhases;
            const double r = x / kHalfTaps;
            const double w = r >= 1 ? 0 : BesselI0(10 * std::sqrt(1 - r * r)) / norm;
            // The x == 0 case gives sinc its limit of 1 instead of 0/0.
            t[i] = (x == 0 ? 1 : std::sin(kPi * x) / (kPi * x)) * w;
        }
        return t;
    }();
    return table;
}

// Linear interpolation between neighbouring table entries, made symmetric by the absolute value.
// For example, t = -0.25 gives a = 1024 and f = 0, so it returns k[1024]; any |t| of 64 or more
// returns 0.
inline double KernelAt(const std::vector<double>& k, double t) {
    const double a = std::abs(t) * kPhases;
    const auto i = size_t(a);
    if (i >= size_t(kHalfTaps * kPhases)) return 0;
    const double f = a - double(i);
    return k[i] + (k[i + 1] - k[i]) * f;
}

// Owns the FFTW buffers and plans for one real transform of length n. forward fills n/2+1 bins
// from real, and backward writes real from bins without normalising, so its output is n times the
// true inverse.
struct Fft {
    explicit Fft(size_t n) : n(n) {
        real = fftw_alloc_real(n);
        bins = fftw_alloc_complex(n / 2 + 1);
        forward = fftw_plan_dft_r2c_1d(int(n), real, bins, FFTW_ESTIMATE);
        backward = fftw_plan_dft_c2r_1d(int(n), bins, real, FFTW_ESTIMATE);
    }
    ~Fft() {
        fftw_destroy_plan(forward);
        fftw_destroy_plan(backward);
        fftw_free(real);
        fftw_free(bins);
    }
    // Zero-pads or truncates x to n, then copies the bins out, so a later call does not overwrite
    // an earlier spectrum.
    std::vector<std::complex<double>> Spectrum(std::span<const double> x) {
        std::fill(real, real + n, 0.0);
        std::copy(x.begin(), x.begin() + long(std::min(x.size(), n)), real);
        fftw_execute(forward);
        std::vector<std::complex<double>> s(n / 2 + 1);
        for (size_t k = 0; k < s.size(); ++k) s[k] = {bins[k][0], bins[k][1]};
        return s;
    }
    size_t n;
    double* real;
    fftw_complex* bins;
    fftw_plan forward, backward;
};

struct Found {
    bool found = false;
    long at = 0;  // where the marker starts
};

// The matched filter's peak over starts [from, to) of the capture.
Found FindMarker(std::span<const double> capture, const std::vector<double>& marker, long from, long to) {
    // to is exclusive and clamped so the whole marker fits in the capture; a capture shorter than
    // the marker leaves the range empty.
    from = std::max(0L, from);
    to = std::min(to, long(capture.size()) - long(marker.size()));
    if (to <= from) return {};
    const size_t span = size_t(to - from) + marker.size();
    // The length is at least span + marker, so the wrapped part of the circular correlation stays
    // clear of the first lags outputs. The first marker's default search has 32768 lags, so span
    // is 34816 and the FFT has 65536 points.
    Fft fft(NextPow2(span + marker.size()));
    const auto seg = fft.Spectrum(capture.subspan(size_t(from), span));
    const auto mk = fft.Spectrum(marker);
    for (size_t k = 0; k < seg.size(); ++k) {
        // Segment times conj(marker) is cross-correlation; after the inverse transform, index i
        // holds n times sum_j capture[from+i+j]·marker[j].
        const std::complex<double> c = seg[k] * std::conj(mk[k]);
        fft.bins[k][0] = c.real();
        fft.bins[k][1] = c.imag();
    }
    fftw_execute(fft.backward);
    const size_t lags = size_t(to - from);
    size_t best = 0;
    // Only the first lags outputs are valid starts, and the absolute value lets an inverted marker
    // count too.
    for (size_t i = 0; i < lags; ++i)
        if (std::abs(fft.real[i]) > std::abs(fft.real[best])) best = i;
    const double peak = std::abs(fft.real[best]) / double(fft.n);
    double power = 0, energy = 0;
    for (size_t i = 0; i < span; ++i) power += capture[size_t(from) + i] * capture[size_t(from) + i];
    for (double v : marker) energy += v * v;
    const double floor = std::sqrt(energy) * std::sqrt(power / double(span));
    // !(peak > 0) rejects zero and NaN before log10. A peak ten times the floor gives exactly 20
    // dB and is just accepted.
    if (!(peak > 0) || 20 * std::log10(peak / floor) < kFoundDb) return {};
    return {true, from + long(best)};
}

// The lag of b behind a (both cut around a marker, alike in shape) to a
// fraction of a sample: the band-limited cross-correlation's peak by
// Newton's method from lag 0.
double FractionalLag(std::span<const double> a, std::span<const double> b) {
    const size_t w = a.size();
    std::vector<double> wa(w), wb(w);
    // A half-Hann taper over the first and last eighth brings each cut's ends to near zero; with
    // the default cut of 4096, taper is 512.
    const size_t taper = w / 8;
    for (size_t i = 0; i < w; ++i) {
        double g = 1;
        if (i < taper) g = 0.5 - 0.5 * std::cos(kPi * (double(i) + 0.5) / double(taper));
        if (i >= w - taper) g = 0.5 - 0.5 * std::cos(kPi * (double(w - i) - 0.5) / double(taper));
        wa[i] = a[i] * g;
        wb[i] = b[i] * g;
    }
    // Zero-padding to at least twice w keeps the correlation of two w-sample cuts from wrapping: w
    // = 4096 gives 8192.
    Fft fft(NextPow2(2 * w));
    const auto sa = fft.Spectrum(wa), sb = fft.Spectrum(wb);
    const double n = double(fft.n);
    double t = 0;
    for (int iter = 0; iter < 20; ++iter) {
        double d1 = 0, d2 = 0;
        // DC and the last bin are left out of the sum.
        for (size_t k = 1; k + 1 < sa.size(); ++k) {
            const double om = 2 * kPi * double(k) / n;
            // R(t) = sum Re(conj(A) B e^{j om t}), largest where b lags a by t.
            const std::complex<double> c = std::conj(sa[k]) * sb[k] * std::polar(1.0, om * t);
            // d1 is R'(t) = -Σ om·Im(c) and d2 is R''(t) = -Σ om²·Re(c). Newton's method on R' = 0
            // steps by -d1/d2.
            d1 -= om * c.imag();
            d2 -= om * om * c.real();
        }
        if (d2 == 0) break;
        // The integer lag is already removed, because each cut starts at its own marker, so the
        // remainder is near zero. Each step is clamped to half a sample, for at most 20
        // iterations.
        const double step = std::clamp(-d1 / d2, -0.5, 0.5);
        t += step;
        if (std::abs(step) < 1e-10) break;
    }
    return t;
}

}  // namespace

void FadeSweep(std::span<double> sweep, const gen::LogSweepPlan& plan, double octaves) {
    // An octave of a log sweep lasts L ln 2.
    const auto fade = size_t(std::round(plan.L * std::log(2.0) * octaves * plan.rate));
    // The fade is capped at half the sweep so the rising and falling fades never overlap.
    const size_t n = std::min(fade, sweep.size() / 2);
    for (size_t i = 0; i < n; ++i) {
        const double g = 0.5 - 0.5 * std::cos(kPi * (double(i) + 0.5) / double(n));
        sweep[i] *= g;
        sweep[sweep.size() - 1 - i] *= g;
    }
}

// Reproduces FadeSweep's gain in closed form: hz becomes the sample where the sweep passes it, the
// distance to the nearer end is taken, and the same half-Hann formula is applied. The sweep is
// taken to start at f1 at sample 0.
double FadeGain(const gen::LogSweepPlan& plan, double f1, double octaves, double hz) {
    const double fade = std::round(plan.L * std::log(2.0) * octaves * plan.rate);
    // With no fade, or with hz of zero or below, the gain is 1; this also keeps log from a
    // nonpositive argument.
    if (!(fade >= 1) || !(hz > 0)) return 1;
    const double n = std::min(fade, double(plan.frames / 2));
    const double i = plan.L * std::log(hz / f1) * plan.rate;  // the sample where the sweep passes hz
    const double fromEnd = double(plan.frames) - 1 - i;
    const double edge = std::min(i, fromEnd);
    if (edge >= n) return 1;
    // Frequencies below f1 or past the sweep's end give a negative edge and a gain of 0.
    if (edge < 0) return 0;
    return 0.5 - 0.5 * std::cos(kPi * (edge + 0.5) / n);
}

RunLayout::RunLayout(size_t sweepFrames, double rate) : rate(rate), sweepFrames(sweepFrames) {}

RunLayout RunLayout::ForCard(size_t sweepFrames, double rate) {
    RunLayout r(sweepFrames, rate);
    // Two seconds of samples, for example 96000 at 48 kHz, so end becomes 104192.
    r.maxDelay = size_t(2 * rate);
    r.end = r.maxDelay + 8192;
    return r;
}

std::vector<double> MarkerSignal(const RunLayout& run, double amplitude) {
    std::vector<double> m(run.marker);
    const double n = double(run.marker);
    const double f0 = 1000 / run.rate, f1 = 0.36;  // cycles per sample
    for (size_t i = 0; i < m.size(); ++i) {
        const double t = double(i);
        // The phase integrates a frequency rising linearly from f0 to f1 over the marker. At 48
        // kHz that runs from about 0.0208 to 0.36 cycles per sample, which is 1 kHz to 17.28 kHz.
        const double phase = 2 * kPi * (f0 * t + (f1 - f0) * t * t / (2 * n));
        const double w = 0.5 - 0.5 * std::cos(2 * kPi * (t + 0.5) / n);
        m[i] = amplitude * w * std::sin(phase);
    }
    return m;
}

std::vector<double> BuildRunStream(std::span<const double> sweep, const RunLayout& run, double markerAmplitude) {
    std::vector<double> s(run.Frames(), 0.0);
    const std::vector<double> marker = MarkerSignal(run, markerAmplitude);
    std::copy(marker.begin(), marker.end(), s.begin() + long(run.Marker1()));
    // A sweep longer than sweepFrames is truncated; a shorter one leaves zeros before the tail.
    std::copy(sweep.begin(), sweep.begin() + long(std::min(sweep.size(), run.sweepFrames)), s.begin() + long(run.SweepStart()));
    std::copy(marker.begin(), marker.end(), s.begin() + long(run.Marker2()));
    return s;
}

ClockReading ReadClock(std::span<const double> capture, const RunLayout& run, double markerAmplitude) {
    ClockReading r;
    const std::vector<double> marker = MarkerSignal(run, markerAmplitude);
    // The capture starts with the played stream, so the delay is never negative. With the
    // defaults, max(32768, 26624) gives 32768 starts, and the search ends just before the sweep's
    // first sample.
    const Found m1 = FindMarker(capture, marker, long(run.Marker1()),
                                long(run.Marker1() + std::max(run.gap, run.maxDelay + run.marker)));
    if (!m1.found) {
        r.why = "no sweep found in the capture: check the cable and the chosen devices";
        return r;
    }
    r.firstFound = true;
    r.marker1 = double(m1.at);
    const double spacing = double(run.Marker2() - run.Marker1());
    // Example: sweepFrames 480000 gives a spacing of 547584 and a slack of 548 + 64 = 612 samples.
    const long slack = long(std::ceil(spacing * kSearchPpm * 1e-6)) + 64;
    const long expected = m1.at + long(spacing);
    // The + 1 makes the exclusive window symmetric around expected.
    const Found m2 = FindMarker(capture, marker, expected - slack, expected + slack + 1);
    if (!m2.found) {
        r.why = "the second timing marker was not found: the capture lost samples or the clocks differ by far more "
                "than 1000 ppm";
        return r;
    }
    const size_t pre = 512, cut = run.marker + 2048;
    if (size_t(m1.at) < pre || size_t(m2.at) + cut - pre > capture.size()) {
        r.why = "the second timing marker lies too near the end of the capture";
        return r;
    }
    // frac is what remains of the second cut's lag behind the first; the integer part is already
    // in m2.at - m1.at.
    const double frac = FractionalLag(capture.subspan(size_t(m1.at) - pre, cut), capture.subspan(size_t(m2.at) - pre, cut));
    r.marker2 = double(m2.at) + frac;
    // Example: markers 547589.5 samples apart against 547584 played give a ratio of 1.0000100,
    // about 10.0 ppm.
    r.ratio = (r.marker2 - r.marker1) / spacing;
    return r;
}

std::vector<double> ToOutputTime(std::span<const double> x, double ratio, size_t first, size_t frames) {
    const std::vector<double>& k = Kernel();
    std::vector<double> out(frames, 0.0);
    const auto n = long(x.size());
    for (size_t i = 0; i < frames; ++i) {
        const double p = double(first + i) * ratio;
        const long base = long(std::floor(p));
        const double frac = p - double(base);
        // Uses taps base-63 through base+64, so kernel arguments lie in (-64, 64]. Near the ends
        // the range is clipped, and beyond them it is empty, which gives zero.
        const long lo = std::max(base - kHalfTaps + 1, 0L), hi = std::min(base + kHalfTaps, n - 1);
        double acc = 0;
        // frac - (j - base) equals p - j, so each sample is weighted by the kernel at its distance
        // from p.
        for (long j = lo; j <= hi; ++j) acc += x[size_t(j)] * KernelAt(k, frac - double(j - base));
        out[i] = acc;
    }
    return out;
}

}  // namespace resp

namespace resp {

std::vector<double> SweepSpan(std::span<const double> capture, const RunLayout& run, double markerAmplitude,
                              ClockReading& clock) {
    clock = ReadClock(capture, run, markerAmplitude);
    char text[300];
    // The delay check runs only when the first marker was found, and it replaces any reason
    // ReadClock gave.
    if (clock.firstFound && clock.marker1 - double(run.Marker1()) > double(run.maxDelay)) {
        std::snprintf(text, sizeof text, "the delay (%.1f samples) is longer than the capture allows (%zu samples)",
                      clock.marker1 - double(run.Marker1()), run.maxDelay);
        clock.why = text;
    }
    if (!clock.why.empty()) return {};
    // Example: a ratio of 1.00006 is 60 ppm, more than the 50 allowed.
    if (std::abs(clock.Ppm()) > kMaxClockPpm) {
        std::snprintf(text, sizeof text,
                      "the clocks of the output and the input differ by %.1f ppm, more than %.0f ppm: play and "
                      "record on one sound card, or on cards that share a clock",
                      clock.Ppm(), kMaxClockPpm);
        clock.why = text;
        return {};
    }
    // The delay in capture samples is divided by ratio to put it in output samples.
    const double late = (clock.marker1 - double(run.Marker1())) / clock.ratio;
    // Whatever is skipped, between 1024 and 1025 samples of the measured delay stay in the span.
    // For example, a late of 3000.7 skips 1976, and a late of 1024 or less skips nothing.
    clock.skipped = late > 1024 ? size_t(late) - 1024 : 0;
    return ToOutputTime(capture, clock.ratio, run.SweepStart() + clock.skipped, run.sweepFrames + run.tail);
}

std::optional<Dropout> FindDropout(std::span<const double> x, double lsb) {
    const size_t side = 2 * kDropoutFrames;
    // Example: 16-bit input has an lsb of about 3.05e-5, so 4 lsb is 1.2e-4 and the floor is 1e-3.
    const double floor = std::max(4 * lsb, 1e-3);
    auto sounding = [&](size_t from) {
        double power = 0;
        for (size_t i = from; i < from + side; ++i) power += x[i] * x[i];
        return std::sqrt(power / double(side)) >= floor;
    };
    // The scan starts at side so the run's preceding window begins at index 0 or later, and it
    // stops side samples before the end.
    size_t i = side;
    while (i + side < x.size()) {
        if (x[i] != 0) {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < x.size() && x[j] == 0) ++j;
        // Returns the first zero run that is long enough, has a full window after it, and has
        // sound on both sides.
        if (j - i >= kDropoutFrames && j + side <= x.size() && sounding(i - side) && sounding(j))
            return Dropout{i, j - i};
        // A rejected run is skipped whole; x[j] is then nonzero, so the next pass steps past it.
        i = j;
    }
    return std::nullopt;
}

}  // namespace resp
