// Deconvolution of a synchronized log sweep (Farina 2000; Novak et al.,
// J. AES 2015): from the stimulus as played and the capture, the linear
// impulse response and the harmonic impulse responses H2..H9, the frequency
// and phase response, group delay, the delay with sub-sample resolution and
// the polarity, THD and each harmonic versus the excitation frequency, and
// 1/24-octave tables.
//
//   resp::SweepAnalyzer a;
//   std::string why = a.Prepare(stimulus, plan, f1, captureFrames, {});  // once per sweep
//   resp::SweepResult r;
//   why = a.Analyze(capture, r);                                        // per run
//
// How: the capture's spectrum times the stimulus' regularised inverse
// (conj(X) / |X|^2 inside the sweep's band, with tapers at its ends) gives
// the deconvolved signal h. A harmonic of order m of a synchronized sweep is
// the sweep advanced by L ln(m), so harmonic m's response sits L ln(m)
// before the linear response (circularly: at the end of h). Each response is
// cut with its own window at its own time, and its spectrum is divided by the
// band-limited pulse (the stimulus put through the same inverse) cut with the
// same window, so the band's edges and the window's own effect come out of
// the figures. The harmonics are cut from a second deconvolution whose band
// rises smoothly over the octave below 2 f1 (where no harmonic is read), so
// the linear response's own ringing does not reach back to them.
//
// Delay: the peak of the band-limited linear response, interpolated with the
// response's own band-limited (Fourier) interpolation and refined by Newton's
// method; polarity: the sign of that peak. Phase is given with that delay
// removed.
#pragma once

#include "generator/Generator.h"

#include <array>
#include <complex>
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace resp {

constexpr int kMaxHarmonic = 9;

struct AnalysisOptions {
    int harmonics = kMaxHarmonic;  // highest harmonic order analysed (2..9; 1: none)
    int harmonicWindow = 4096;      // samples cut for each harmonic response
    int harmonicPre = 2048;         // of which before the response's time
    // The linear response's window; its part before the peak is shortened
    // so that it ends where the second harmonic's window begins.
    int linearWindow = 32768;
    int linearPre = 16384;
    // The sweep's fades in octaves (resp::FadeSweep): harmonic m of f is
    // excited by the sweep at f but divided by the stimulus at m f, so
    // where m f lies in the fade-out the harmonic is put back by its gain.
    double fadeOctaves = 0;
};

struct ResponseRow {
    double frequencyHz = 0;
    double magnitudeDb = 0;
    double phaseDeg = 0;      // delay removed
    double groupDelayMs = 0;  // the whole group delay, delay included
    double thdDb = 0;         // NaN where no harmonic exists
    std::array<double, kMaxHarmonic - 1> harmonicDb{};  // H2..H9 relative to the fundamental; NaN where absent
};

struct SweepResult {
    double rate = 0;
    double delaySamples = 0;  // from the capture's first sample
    double delayMs = 0;
    int polarity = 1;
    std::vector<double> impulse;  // the linear response as cut (unwindowed), from impulseStart
    long impulseStart = 0;
    std::vector<ResponseRow> table;  // 1/24 octave

    // At any frequency inside the band: the linear response with the delay
    // removed, the group delay, and harmonic m's level relative to the
    // fundamental as |H_m(m f)| / |H_1(f)| (NaN where m f is out of band, or
    // where the sweep's fade-out has taken it below a tenth of its level:
    // there the harmonic is divided by a stimulus that has all but gone and
    // is not measured).
    std::complex<double> Response(double hz) const;
    double GroupDelayMs(double hz) const;
    double HarmonicDb(int m, double hz) const;
    double ThdDb(double hz) const;

    // Spectra behind the figures (bins of their padded transforms).
    std::vector<std::complex<double>> linear;  // delay removed, bins of linearPad
    std::vector<std::vector<double>> harmonicMag;  // [m - 2]: |H_m| at bins of harmonicPad; 0: not measured
    size_t linearPad = 0, harmonicPad = 0;
    double bandLow = 0, bandHigh = 0;  // Hz: the band the figures are good for
    int harmonics = 0;
};

class SweepAnalyzer {
public:
    SweepAnalyzer();
    ~SweepAnalyzer();
    SweepAnalyzer(const SweepAnalyzer&) = delete;
    SweepAnalyzer& operator=(const SweepAnalyzer&) = delete;

    // Takes the stimulus as played (the sweep from its first sample), its
    // plan, its start frequency and the length of the captures to come. An
    // empty answer when ready, else the reason (harmonic responses that would
    // overlap: the gap L ln(m / (m - 1)) between the last two shorter than the
    // harmonic window).
    std::string Prepare(std::span<const double> stimulus, const gen::LogSweepPlan& plan, double f1,
                        size_t captureFrames, const AnalysisOptions& options);
    // Analyses one capture (aligned with the stimulus' first sample).
    std::string Analyze(std::span<const double> capture, SweepResult& out);

    size_t TransformSize() const { return m_n; }

private:
    struct Plans;
    std::unique_ptr<Plans> m_p;
    AnalysisOptions m_opt;
    gen::LogSweepPlan m_plan;
    double m_f1 = 0, m_bandLow = 0, m_bandHigh = 0;
    size_t m_n = 0, m_capture = 0, m_linearPad = 0, m_harmonicPad = 0;
    std::vector<std::complex<double>> m_inverse;   // regularised inverse, N/2 + 1 bins
    // The harmonics' inverse less the linear one, from bin m_zoomFirst on
    // (the octave above f1 only), and the zoomed grid's size.
    std::vector<std::complex<double>> m_zoomDiff;
    size_t m_zoomFirst = 0, m_zoomN = 0;
    std::vector<std::complex<double>> m_spectrum;  // the capture's spectrum (scaled by 1/N)
    std::vector<std::complex<double>> m_pulseLinear;  // its windowed spectrum
    std::vector<double> m_pulseHarmonicMag;  // the harmonics' pulse windowed: its spectrum's magnitude
    std::vector<double> m_linearWindow, m_harmonicWindow;
    std::vector<double> m_harmonicFade;  // the fade-out's gain at bins of the harmonic pad
};

// The response of one input channel relative to another's (the loopback
// reference, wired straight from the output): the linear response divided
// by the reference's, so the sound card's own response and its delay drop
// out; the delay is the difference of the two, the polarity their product.
// The harmonics and the impulse response stay the measured channel's own.
SweepResult RelativeTo(const SweepResult& measured, const SweepResult& reference);

// The harmonic gap check alone: empty when harmonics up to `harmonics` fit
// windows of `window` samples, else the reason.
std::string CheckHarmonicGap(const gen::LogSweepPlan& plan, int harmonics, int window);

}  // namespace resp
