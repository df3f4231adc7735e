// High-resolution spectrum of one channel: real-input FFTW transforms of
// 512 ... 65536 points, a choice of window with its gains corrected,
// averaging and peak hold. Independent of the classic pane's 512-point
// transform (frequency/Spectrum.h), which keeps its own arithmetic.
//
// Units: Power()[k] is the squared amplitude of bin k in full-scale units,
// corrected for the window's coherent gain, so a sine of amplitude A (1.0 =
// full scale) centred on bin k reads A^2 there, i.e. 20 log10(A) dBFS, and a
// full-scale sine reads 0 dBFS. Summed over bins and divided by
// 2 * NoiseBandwidthBins() the power gives a mean square, so noise levels
// come out right whichever window is used.
//
// Two level scales read from it: the sine-calibrated one (dBFS, a tone's
// level whatever the transform), and the power spectral density (dBFS/Hz,
// DensityOffsetDb added), where a noise floor reads the same whatever the
// transform size and window. Both take 0 dB as the power of a full-scale
// sine (a mean square of 1/2), so white noise of mean square s2 up to
// Nyquist reads 10 log10(s2 / (rate / 2) / (1/2)) dBFS/Hz.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace frequency {

enum class WindowKind { Rectangular, Hann, Hamming, BlackmanHarris, FlatTop };

// "rectangular", "hann", "hamming", "blackman-harris", "flat-top".
std::string_view WindowName(WindowKind w);
std::optional<WindowKind> WindowFromName(std::string_view name);
// The names above joined by `separator`, for messages and menus.
std::string WindowNames(std::string_view separator);

constexpr int kMinFftSize = 512;
constexpr int kMaxFftSize = 65536;
bool IsValidFftSize(long n);

// A window of `size` points (periodic, as spectral analysis uses it), with
// what the level corrections need.
struct WindowTable {
    WindowKind kind = WindowKind::Hann;
    std::vector<double> w;
    double coherentGain = 1;   // mean of w
    double noiseBandwidth = 1; // equivalent noise bandwidth in bins
    int lobeBins = 1;          // half-width of the main lobe in bins

    static WindowTable Make(WindowKind kind, int size);
    // The window's normalised frequency response at `bins` from a sine:
    // 1 at 0, falling over the main lobe (large-size approximation).
    double Response(double bins) const;
};

// Real-input forward transforms with one FFTW plan per size, made on first
// use of that size and reused. Not thread-safe (planning is not).
class RealFft {
public:
    RealFft() = default;
    ~RealFft();
    RealFft(const RealFft&) = delete;
    RealFft& operator=(const RealFft&) = delete;
    RealFft(RealFft&&) noexcept;
    RealFft& operator=(RealFft&&) noexcept;

    // The input buffer of a transform of `n` points (n real values); fill
    // it, then Execute(n). Output: n / 2 + 1 complex values (re, im).
    double* Input(int n);
    const double* Output(int n);  // interleaved re, im
    void Execute(int n);

private:
    struct Plan;
    Plan& PlanFor(int n);
    std::map<int, std::unique_ptr<Plan>> m_plans;
};

enum class Averaging { None, Exponential, Count };
// The most spectra Averaging::Count takes the mean of.
constexpr int kMaxAverageCount = 99999;

struct SpectrumSettings {
    int size = 8192;
    WindowKind window = WindowKind::Hann;
    Averaging averaging = Averaging::None;
    // Count: the mean of the spectra since the reset until there are N, then
    // each new spectrum weighs 1 / N (a running mean over about N spectra).
    int averageCount = 8;
    double timeConstantS = 1.0;    // Exponential
    double overlap = 0.5;          // of successive transforms, 0 ... 0.875
    friend bool operator==(const SpectrumSettings&, const SpectrumSettings&) = default;
};

class SpectrumAnalyzer {
public:
    SpectrumAnalyzer();
    // Rebuilds the window and the buffers when the settings differ from the
    // current ones (and restarts averaging and peak hold); otherwise does
    // nothing. Allocates only on a change.
    void Configure(const SpectrumSettings& s);
    const SpectrumSettings& Settings() const { return m_settings; }
    const WindowTable& Window() const { return m_window; }

    // Transforms `frame` (Settings().size samples in full-scale units) and
    // folds the result into the average and the peak hold. `intervalS` is
    // the time since the previous spectrum, for exponential averaging.
    // Allocates nothing.
    void Process(std::span<const double> frame, double intervalS);

    // Bins 0 ... size / 2.
    std::span<const double> Power() const { return m_average; }
    std::span<const double> Latest() const { return m_latest; }
    std::span<const double> PeakHold() const { return m_peak; }
    int Count() const { return m_count; }  // spectra folded in since the reset

    void ResetAverage();
    void ResetPeakHold();
    // Takes back a state saved from Power(), Latest(), PeakHold() and
    // Count() under the same settings; false (nothing changed) when a span
    // is not size / 2 + 1 long or the count is negative.
    bool Restore(int count, std::span<const double> average, std::span<const double> latest,
                 std::span<const double> peak);

private:
    SpectrumSettings m_settings;
    WindowTable m_window;
    RealFft m_fft;
    std::vector<double> m_latest, m_average, m_peak;
    int m_count = 0;
    bool m_configured = false;
};

// Decibels of a power value: 10 log10(power) + offset, and -300 for zero.
double PowerDb(double power, double offsetDb = 0.0);
// The offset from the sine-calibrated dBFS of Power() to dBFS/Hz for a
// transform with window `w` at `rate`: -10 log10(equivalent noise bandwidth
// in Hz), the bin width times the window's noise bandwidth in bins.
double DensityOffsetDb(const WindowTable& w, double rate);
// The offset from dBFS to dBV for a calibration of `voltsAtFullScale`
// (already multiplied by any probe factor): a sine's RMS in volts against 1 V.
double DbvOffset(double voltsAtFullScale);

// Bin `k` of a transform of `size` points at `rate`, in Hz.
inline double BinHz(double k, int size, double rate) { return k * rate / size; }

// A peak found in a power spectrum: its frequency interpolated between bins
// and its level corrected for where it falls between them.
struct Peak {
    double bin = 0;        // fractional bin
    double frequencyHz = 0;
    double amplitude = 0;  // full-scale units (1.0 = a full-scale sine)
    double Dbfs() const;
};

// The interpolated peak around bin `k` (a local maximum) of `power`.
Peak InterpolatePeak(std::span<const double> power, const WindowTable& w, int k, double rate);

// The highest peak above DC (outside the DC bin's main lobe); empty when
// the spectrum there is all zero. With `loHz` and `hiHz`, the highest peak
// whose bin lies between them (a plot marks only what it shows).
std::optional<Peak> HighestPeak(std::span<const double> power, const WindowTable& w, double rate);
std::optional<Peak> HighestPeak(std::span<const double> power, const WindowTable& w, double rate, double loHz,
                                double hiHz);

// Distortion and noise figures of one spectrum; each empty when there is no
// clear fundamental (silence, or nothing standing above the rest of the
// band by 3 dB).
struct DistortionFigures {
    std::optional<Peak> fundamental;
    std::optional<double> thdDb;   // harmonics 2 ... 10 below Nyquist, against the fundamental
    std::optional<double> thdnDb;  // everything but the fundamental in the band, against it
    std::optional<double> snrDb;   // fundamental against the noise (no harmonics) in the band
    std::optional<double> sinadDb; // everything in the band against everything but the fundamental
};

// Band: 20 Hz to 20 kHz, or to Nyquist when that is lower.
DistortionFigures AnalyseDistortion(std::span<const double> power, const WindowTable& w, double rate);

// Position of `hz` along a frequency axis `width` long from `loHz` to `hiHz`,
// linear or logarithmic (loHz > 0 for a logarithmic axis), and back.
double FrequencyToX(double hz, double loHz, double hiHz, double width, bool logarithmic);
double XToFrequency(double x, double loHz, double hiHz, double width, bool logarithmic);

}  // namespace frequency
