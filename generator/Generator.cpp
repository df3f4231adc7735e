/*
 * Generates test signals one sample at a time and writes them out as float or packed integer
 * frames. Configure checks the settings against the rate and precomputes each kind's shape: square
 * harmonics, pink filter, tone table or sweep plan, with the shape's RMS and peak and the gain for
 * the level. Start, Stop, SetFrequency and SetLevel then change a running generator without
 * allocating. Shape produces the unscaled waveform from a 64-bit phase accumulator. RenderMono
 * applies the level ramp and the start/stop envelope and returns the state to Idle. Render and
 * Write route each mono block to one or two channels.
 */
#include "generator/Generator.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>

namespace gen {

namespace {

constexpr double kTwoPi = 6.283185307179586476925286766559;
constexpr double kTwo64 = 18446744073709551616.0;  // 2^64: one cycle of the phase
constexpr double kInvTwo64 = 1.0 / kTwo64;

// Formats into a 160-byte buffer, which snprintf truncates if the message is longer; the format's
// arguments must be doubles.
std::string Format(const char* format, double a, double b = 0) {
    char text[160];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

// A level rounded to the 0.01 dB steps.
double Steps(double db) { return std::round(db * 100) / 100; }

// These are the kinds driven by m_osc at s.frequency: they need a valid frequency, and only they
// accept SetFrequency.
bool IsTone(Kind k) {
    return k == Kind::Sine || k == Kind::Square || k == Kind::Triangle || k == Kind::Sawtooth || k == Kind::Burst;
}

// Clears the upper halves of the AVX registers. Where other code of the
// process (a library's 256-bit routines) left them dirty, every switch
// between the plain SSE code here and the math library's AVX-encoded sine
// and exponential costs tens of cycles on many processors: sweeps took ten
// times as long. Once per block is enough.
void CleanVectorState() {
#if defined(__x86_64__) && defined(__GNUC__)
    // The CPU is tested once per process, and the instruction is issued only on processors that
    // support AVX.
    static const bool avx = __builtin_cpu_supports("avx");
    if (avx) asm volatile("vzeroupper" ::: "memory");
#endif
}

// One first-order section of the pink filter, evaluated at angle w.
std::complex<double> Section(double zero, double pole, std::complex<double> zInv) {
    // H = (1 - zero z^-1) / (1 - pole z^-1), evaluated at the given z^-1 = e^{-jw}.
    return (1.0 - zero * zInv) / (1.0 - pole * zInv);
}

}  // namespace

// Names used in messages: "sweep" is the logarithmic sweep and "linsweep" the linear one.
const char* KindName(Kind kind) {
    switch (kind) {
    case Kind::Sine: return "sine";
    case Kind::Square: return "square";
    case Kind::Triangle: return "triangle";
    case Kind::Sawtooth: return "sawtooth";
    case Kind::White: return "white";
    case Kind::Pink: return "pink";
    case Kind::Multitone: return "multitone";
    case Kind::Smpte: return "smpte";
    case Kind::Ccif: return "ccif";
    case Kind::Burst: return "burst";
    case Kind::LinearSweep: return "linsweep";
    case Kind::LogSweep: return "sweep";
    case Kind::Silence: return "silence";
    }
    return "?";
}

// Bytes per sample in the container: S24In32 takes 4 although it carries 24 bits.
int SampleBytes(SampleFormat format) {
    switch (format) {
    case SampleFormat::U8: return 1;
    case SampleFormat::S16: return 2;
    case SampleFormat::S24: return 3;
    case SampleFormat::S24In32:
    case SampleFormat::S32:
    case SampleFormat::F32: return 4;
    }
    return 4;
}

// Makes k = f1 L a whole number and picks a whole number m of cycles, so the phase starts at 0 and
// ends exactly at 2 pi m. For 20 Hz to 20 kHz in 10 s: k = round(200 / 6.908) = 29, L = 1.45 s, m
// = 29 × 999 = 28971, duration = 1.45 × ln 1000 = 10.02 s, and the end frequency is 20 × 29000 /
// 29 = 20000 Hz.
LogSweepPlan PlanLogSweep(double f1, double f2, double seconds, double rate) {
    LogSweepPlan plan;
    plan.rate = rate;
    const double k = std::max(1.0, std::round(f1 * seconds / std::log(f2 / f1)));  // f1 * L
    plan.L = k / f1;
    // The end: the phase 2 pi k (exp(t / L) - 1) a whole number m of cycles,
    // at the frequency f1 (k + m) / k closest to f2.
    const double m = std::max(1.0, std::round(k * (f2 / f1 - 1)));
    plan.duration = plan.L * std::log1p(m / k);
    plan.endFrequency = f1 * (k + m) / k;
    plan.frames = uint64_t(std::ceil(plan.duration * rate));
    return plan;
}

Generator::Generator() = default;

void Generator::Oscillator::SetIncrement(uint64_t inc) {
    increment = inc;
    // Stores cos and sin of the per-sample angle. The cast to int64_t reads an increment above
    // half a cycle as a negative angle, which gives the same rotation.
    const double th = kTwoPi * double(int64_t(inc)) * kInvTwo64;
    wc = std::cos(th);
    ws = std::sin(th);
}

void Generator::Oscillator::Anchor() {
    // Sets c and s to the exact cosine and sine of the current phase. Shape does this every
    // kAnchor frames, and SetFrequency does it after changing the increment.
    const double th = kTwoPi * double(int64_t(phase)) * kInvTwo64;
    c = std::cos(th);
    s = std::sin(th);
}

uint64_t Generator::Increment(double hz) const {
    // Exact to 2^-64 of a cycle per sample: long double keeps the 64 bits.
    const long double cycles = static_cast<long double>(hz) / static_cast<long double>(m_rate);
    // The cycles per sample are scaled by 2^64 and rounded, and the mask keeps the result modulo
    // 2^64; 1 kHz at 48 kHz gives 2^64 / 48 ≈ 3.84e17.
    return static_cast<uint64_t>(std::llroundl(cycles * 18446744073709551616.0L) & 0xffffffffffffffffULL);
}

// 0 dBFS is the RMS of a full-scale sine, 1/sqrt2, and dividing by the shape's own RMS gives every
// kind that RMS. A sine at -6 dBFS: 0.501 / 1.414 / 0.707 = 0.501.
double Generator::GainFor(double levelDb) const {
    if (m_settings.kind == Kind::Silence) return 0;
    return std::pow(10.0, levelDb / 20) / std::sqrt(2.0) / m_shapeRms;
}

// The level at which gain × peak is exactly 1, rounded down to 0.01 dB so that this level passes
// CheckLevel. A triangle gives 20 log10(sqrt(2/3)) = -1.761, floored to -1.77; a square without
// band limit gives +3.01; a sine gives 0.00.
double Generator::HighestLevel() const {
    if (m_settings.kind == Kind::Silence || m_shapePeak <= 0) return 0;
    const double highest = 20 * std::log10(std::sqrt(2.0) * m_shapeRms / m_shapePeak);
    return std::floor(highest * 100 + 1e-6) / 100;
}

// Returns an empty string when the level is allowed and the reason otherwise; the 1e-9 margin lets
// HighestLevel's rounded value pass.
std::string Generator::CheckLevel(double levelDb) const {
    if (!std::isfinite(levelDb) || levelDb < kMinLevelDb)
        return Format("the level must be a number of dBFS from %.0f up", kMinLevelDb);
    if (m_settings.kind == Kind::Silence) return {};
    if (GainFor(levelDb) * m_shapePeak > 1 + 1e-9)
        return Format("the level %.2f dBFS would pass full scale: the highest level possible is %.2f dBFS",
                      levelDb, HighestLevel()) +
               " for " + KindName(m_settings.kind);
    return {};
}

// The Fourier series of a pulse that is +1 for the first fraction d of each cycle. The power is
// the DC squared plus half of each harmonic's squared coefficients.
void Generator::PlanSquare() {
    const double d = m_settings.dutyPercent / 100;
    m_squareDc = 2 * d - 1;
    if (!m_settings.bandLimited) {
        m_shapeRms = 1;
        m_shapePeak = 1;
        return;
    }
    // x = (2d - 1) + sum a_n cos(n th) + b_n sin(n th) over n f < rate / 2.
    const double nyquist = m_rate / 2;
    // Keeps only harmonics below Nyquist. 1 kHz at 48 kHz gives ceil(24) - 1 = 23 harmonics, so a
    // harmonic falling exactly on Nyquist is left out.
    size_t n = size_t(std::ceil(nyquist / m_settings.frequency)) - 1;
    n = std::min(n, m_cosCoef.capacity());
    m_harmonics = n;
    m_cosCoef.resize(n);  // within the capacity Configure reserved: no allocation
    m_sinCoef.resize(n);
    double power = m_squareDc * m_squareDc;
    for (size_t i = 0; i < n; ++i) {
        const double h = double(i + 1);
        m_cosCoef[i] = 2 / (h * M_PI) * std::sin(kTwoPi * h * d);
        m_sinCoef[i] = 2 / (h * M_PI) * (1 - std::cos(kTwoPi * h * d));
        power += (m_cosCoef[i] * m_cosCoef[i] + m_sinCoef[i] * m_sinCoef[i]) / 2;
    }
    m_shapeRms = std::sqrt(power);
    // The peak (Gibbs' overshoot): searched over one period, finely enough to
    // find the overshoot beside each edge; for many harmonics the limit of
    // the overshoot (1.179 for a jump of 2) bounds it.
    if (n > 1024) {
        m_shapePeak = 1.18;
        return;
    }
    // |x| on a grid, then each local top refined by a ternary search.
    auto at = [this, n](double th) {
        const std::complex<double> w(std::cos(th), std::sin(th));
        std::complex<double> z = w;
        double x = m_squareDc;
        for (size_t i = 0; i < n; ++i) {
            x += m_cosCoef[i] * z.real() + m_sinCoef[i] * z.imag();
            z *= w;
        }
        return std::abs(x);
    };
    // Uses 16 grid points per harmonic plus a margin, so each ripple of the overshoot spans
    // several points.
    const size_t points = 16 * (n + 4);
    const double step = kTwoPi / double(points);
    double peak = 0;
    double before = at(-step), here = at(0);
    for (size_t p = 0; p < points; ++p) {
        const double after = at(double(p + 1) * step);
        if (here >= before && here >= after) {
            // At each local top on the grid, 40 ternary steps shrink the two-step bracket by
            // (2/3)^40, about 1e-7.
            double lo = (double(p) - 1) * step, hi = (double(p) + 1) * step;
            for (int i = 0; i < 40; ++i) {
                const double m1 = lo + (hi - lo) / 3, m2 = hi - (hi - lo) / 3;
                (at(m1) < at(m2) ? lo : hi) = at(m1) < at(m2) ? m1 : m2;
            }
            peak = std::max(peak, at((lo + hi) / 2));
        }
        peak = std::max(peak, here);
        before = here;
        here = after;
    }
    m_shapePeak = peak;
}

void Generator::PlanPink() {
    // Pole-zero pairs spaced evenly on a log scale (three a decade, from
    // 2 Hz), each zero half a step above its pole: the response falls
    // 10 dB a decade with a ripple of a few thousandths of a dB. The poles
    // and zeros are mapped by z = exp(-2 pi f / rate), which lifts the top
    // octave; a zero at z = -b (fitted below) takes that back. Accuracy at
    // 44100 Hz: within +-0.17 dB of the -3 dB/octave line from 20 Hz to
    // 20 kHz, within +-0.1 dB from 20 Hz to 16 kHz.
    const double step = std::pow(10.0, 1.0 / 3);
    m_pinkSections = 0;
    // The loop stops before Nyquist or at kMaxPinkSections, the size of the fixed arrays. A zero
    // at or above Nyquist is set to 0, which leaves that section as a single pole.
    for (double f = 2; f < m_rate / 2 && m_pinkSections < kMaxPinkSections; f *= step) {
        const double fz = f * std::sqrt(step);
        m_pinkPole[m_pinkSections] = std::exp(-kTwoPi * f / m_rate);
        m_pinkZero[m_pinkSections] = fz < m_rate / 2 ? std::exp(-kTwoPi * fz / m_rate) : 0;
        ++m_pinkSections;
    }
    // Returns the power response times f, which stays constant along a -3 dB/octave slope, so the
    // ratio hi/lo measures the deviation.
    auto response = [this](double b, double f) {
        const std::complex<double> zInv = std::polar(1.0, -kTwoPi * f / m_rate);
        std::complex<double> h = 1.0 + b * zInv;
        for (size_t k = 0; k < m_pinkSections; ++k) h *= Section(m_pinkZero[k], m_pinkPole[k], zInv);
        return std::norm(h) * f;  // flat where the response is pink
    };
    const double top = std::min(20000.0, m_rate * 0.4535);
    double bestSpread = 1e300;
    // Grid search for the shelf b over 0 ... 0.2 in steps of 0.002, scoring 20 Hz up to `top` in 5
    // % steps; the b with the smallest max/min ratio is kept.
    for (double b = 0; b <= 0.2; b += 0.002) {
        double lo = 1e300, hi = 0;
        for (double f = 20; f <= top; f *= 1.05) {
            const double p = response(b, f);
            lo = std::min(lo, p);
            hi = std::max(hi, p);
        }
        if (hi / lo < bestSpread) {
            bestSpread = hi / lo;
            m_pinkShelf = b;
        }
    }
    // Unit RMS for unit white noise: the power of the impulse response.
    PinkState state{};
    // For unit white input, the output power equals the sum of the squared impulse response, here
    // summed over 2^20 samples; m_pinkNorm then scales the output to RMS 1.
    double power = 0, last = 0;
    for (int i = 0; i < (1 << 20); ++i) {
        const double x = PinkFilter(i == 0 ? 1.0 : 0.0, last, state);
        power += x * x;
    }
    m_pinkNorm = 1 / std::sqrt(power);
}

double Generator::PinkFilter(double in, double& last, PinkState& state) const {
    // The shelf zero 1 + b z^-1 comes first, using `last` as the previous input, and the sections
    // follow in series. The caller owns `last` and the state, so PlanPink can run an impulse
    // through the filter without touching playback.
    double x = in + m_pinkShelf * last;
    last = in;
    for (size_t k = 0; k < m_pinkSections; ++k) {
        // y = x - zero * x[-1] + pole * y[-1], with the state the previous
        // x and y folded into one value.
        const double y = x + state[k];
        state[k] = m_pinkPole[k] * y - m_pinkZero[k] * x;
        x = y;
    }
    return x;
}

std::string Generator::Configure(const Settings& given, double rate) {
    // Every check comes before any member is written, so a rejected setting returns its reason and
    // leaves the generator as it was. A level that would clip is checked later and leaves the
    // generator set to silence.
    if (!(rate > 0) || !std::isfinite(rate)) return "the rate must be above 0";
    Settings s = given;
    s.levelDb = Steps(s.levelDb);
    const double nyquist = rate / 2;
    auto frequencyOk = [nyquist](double f) { return std::isfinite(f) && f > 0 && f < nyquist; };
    const std::string below = Format("below %.0f Hz (half the rate)", nyquist);
    if (IsTone(s.kind) && !frequencyOk(s.frequency))
        return Format("the frequency %g Hz must be above 0 and ", s.frequency) + below;
    if (s.kind == Kind::Square && !(s.dutyPercent >= 1 && s.dutyPercent <= 99))
        return "the duty cycle must be from 1 to 99 %";
    if (s.kind == Kind::Burst && (s.burstOn < 1 || s.burstOff < 0))
        return "a burst has at least 1 cycle on and 0 or more off";
    if (s.kind == Kind::LinearSweep || s.kind == Kind::LogSweep) {
        if (!frequencyOk(s.frequency) || !frequencyOk(s.frequency2) || !(s.frequency < s.frequency2))
            return "a sweep runs from a start frequency above 0 to a higher end frequency " + below;
        if (!(s.sweepSeconds > 0 && s.sweepSeconds <= 3600)) return "a sweep lasts above 0 and at most 3600 seconds";
    }
    // SMPTE uses 60 Hz plus 7 kHz at a quarter of the amplitude (-12.04 dB); CCIF uses 19 and 20
    // kHz at equal levels. Any tones given are replaced.
    if (s.kind == Kind::Smpte) s.tones = {{60, 0}, {7000, -20 * std::log10(4.0)}};
    if (s.kind == Kind::Ccif) s.tones = {{19000, 0}, {20000, 0}};
    if (s.kind == Kind::Smpte || s.kind == Kind::Ccif)
        for (const Tone& t : s.tones)
            if (!frequencyOk(t.frequency))
                return std::string(KindName(s.kind)) + Format(" needs a tone at %g Hz: the rate must be above %g Hz",
                                                             t.frequency, 2 * t.frequency);
    if (s.kind == Kind::Multitone) {
        if (s.tones.empty() || s.tones.size() > kMaxTones)
            return Format("a multitone has from 1 to %.0f tones", double(kMaxTones));
        if (s.snapBins < 0 || (s.snapBins > 0 && s.snapBins < 16)) return "the FFT size to snap to must be 16 or more";
        for (Tone& t : s.tones) {
            // Snaps each tone onto a bin centre of a snapBins-point transform: 1000 Hz at 48 kHz
            // with 8192 points becomes 171 bins, which is 1001.95 Hz.
            if (s.snapBins > 0) t.frequency = std::round(t.frequency * s.snapBins / rate) * rate / s.snapBins;
            if (!frequencyOk(t.frequency))
                return Format("the tone at %g Hz must be above 0 and ", t.frequency) + below;
            if (!std::isfinite(t.levelDb) || t.levelDb < kMinLevelDb || t.levelDb > 0)
                return Format("the tone at %g Hz needs a level from %.0f to 0 dBFS", t.frequency, kMinLevelDb);
        }
    }

    m_settings = s;
    m_rate = rate;
    m_state = State::Idle;
    m_finished = false;
    m_harmonics = 0;
    m_toneCount = 0;
    // These defaults are the sine's: RMS 1/sqrt2 and peak 1.
    m_shapeRms = 1 / std::sqrt(2.0);
    m_shapePeak = 1;
    // Noise, multitone and sweep kinds get an increment of 0, so m_osc stands still for them.
    m_osc.SetIncrement(IsTone(s.kind) ? Increment(s.frequency) : 0);

    switch (s.kind) {
    case Kind::Square:
        if (s.bandLimited) {
            // Room for the harmonics of any frequency down to 1 Hz, so a
            // later frequency change never allocates.
            const size_t capacity = size_t(nyquist) + 1;
            if (m_cosCoef.capacity() < capacity) {
                m_cosCoef.reserve(capacity);
                m_sinCoef.reserve(capacity);
            }
        }
        PlanSquare();
        break;
    case Kind::Triangle:
    case Kind::Sawtooth:
        // A triangle or sawtooth spanning -1 ... 1 has an RMS of 1/sqrt3.
        m_shapeRms = 1 / std::sqrt(3.0);
        break;
    case Kind::White:
    case Kind::Pink: {
        // A Gaussian held within kNoisePeak: its RMS is a little below 1.
        const double a = kNoisePeak;
        const double density = std::exp(-a * a / 2) / std::sqrt(kTwoPi);
        // Uses the variance of a unit Gaussian truncated at ±a. Pink keeps an RMS of 1 because
        // m_pinkNorm already scales its output, and the clamp in Shape bounds its peak.
        m_shapeRms = s.kind == Kind::White ? std::sqrt(1 - 2 * a * density / std::erf(a / std::sqrt(2.0))) : 1.0;
        m_shapePeak = a;
        if (s.kind == Kind::Pink) PlanPink();
        break;
    }
    case Kind::Multitone:
    case Kind::Smpte:
    case Kind::Ccif: {
        double power = 0, peak = 0;
        for (const Tone& t : s.tones) {
            const double a = std::pow(10.0, t.levelDb / 20);
            // m_tones is a fixed array: the multitone check limits the count to kMaxTones, and
            // SMPTE and CCIF use two tones.
            ToneState& tone = m_tones[m_toneCount++];
            tone.osc.phase = 0;
            tone.osc.SetIncrement(Increment(t.frequency));
            tone.amplitude = a;
            power += a * a / 2;
            peak += a;
        }
        m_shapeRms = std::sqrt(power);
        m_shapePeak = peak;
        // Tones as given: the level is the one they make together.
        if (s.kind == Kind::Multitone && !s.scaleToLevel)
            m_settings.levelDb = 20 * std::log10(std::sqrt(2.0) * m_shapeRms);
        break;
    }
    case Kind::Burst:
        m_burstCycles = 0;
        break;
    case Kind::LinearSweep:
        m_sweepFrames = uint64_t(std::llround(s.sweepSeconds * rate));
        break;
    case Kind::LogSweep: {
        const LogSweepPlan plan = PlanLogSweep(s.frequency, s.frequency2, s.sweepSeconds, rate);
        m_sweepL = plan.L;
        m_sweepK = s.frequency * plan.L;  // f1 L: cycles per unit of exp(t / L) - 1
        m_sweepFrames = plan.frames;
        break;
    }
    case Kind::Sine:
    case Kind::Silence:
        break;
    }
    // Tones as given are checked too: their amplitudes together must stay
    // within full scale.
    if (std::string why = CheckLevel(m_settings.levelDb); !why.empty()) {
        // Falling back to default silence means a configuration that was refused is never played.
        m_settings = Settings{};
        m_settings.kind = Kind::Silence;
        return why;
    }
    m_gain = m_gainFrom = m_gainTo = GainFor(m_settings.levelDb);
    m_gainRampLeft = 0;
    // At least one frame each, so the divisions in RenderMono never divide by zero.
    m_gainRampFrames = std::max(1, int(std::lround(kLevelRampMs / 1000 * rate)));
    m_envelopeFrames = std::max(1, int(std::lround(kStartStopMs / 1000 * rate)));
    m_envelopeStep = 0;
    m_envelope = 0;
    const uint64_t seed = s.seed;
    // The four state words mix the seed with fixed constants, and 16 draws are then discarded; the
    // same seed always gives the same noise.
    m_rng[0] = seed ^ 0x9E3779B97F4A7C15ULL;
    m_rng[1] = (seed << 1) ^ 0xBF58476D1CE4E5B9ULL;
    m_rng[2] = (seed << 2) ^ 0x94D049BB133111EBULL;
    m_rng[3] = (seed << 3) ^ 0x2545F4914F6CDD1DULL;
    for (int i = 0; i < 16; ++i) NextRandom();
    m_haveSpare = false;
    return {};
}

void Generator::Start() {
    if (m_state == State::Running) return;
    if (m_state == State::Stopping) {  // back up from where the ramp out stands
        m_state = State::Running;
        return;
    }
    // Starting from Idle resets phases, filters and counters. Sweeps begin with the envelope
    // already full, so their first samples are not faded in. Any pending level ramp is completed
    // at once.
    m_osc.phase = 0;
    m_frame = 0;
    m_finished = false;
    for (size_t i = 0; i < m_toneCount; ++i) m_tones[i].osc.phase = 0;
    m_pinkState.fill(0);
    m_pinkLast = 0;
    m_burstCycles = 0;  // cycles since start (burst)
    const bool sweep = m_settings.kind == Kind::LinearSweep || m_settings.kind == Kind::LogSweep;
    m_envelopeStep = sweep ? m_envelopeFrames : 0;
    m_gain = m_gainTo;
    m_gainRampLeft = 0;
    m_state = State::Running;
}

void Generator::Stop() {
    // Only a running generator starts the fade-out; RenderMono switches to Idle when the envelope
    // reaches 0.
    if (m_state == State::Running) m_state = State::Stopping;
}

std::string Generator::SetFrequency(double hz) {
    // Only band-limited squares are re-planned. If the new overshoot would push the level past
    // full scale, the old frequency, coefficients, RMS and peak are restored and the reason is
    // returned. The phase is kept, so the waveform continues without a phase jump.
    if (!IsTone(m_settings.kind)) return std::string("the frequency of ") + KindName(m_settings.kind) + " is fixed";
    if (!(std::isfinite(hz) && hz > 0 && hz < m_rate / 2))
        return Format("the frequency %g Hz must be above 0 and below %.0f Hz", hz, m_rate / 2);
    const Settings before = m_settings;
    const double rms = m_shapeRms, peak = m_shapePeak;
    m_settings.frequency = hz;
    if (m_settings.kind == Kind::Square && m_settings.bandLimited) {
        PlanSquare();
        if (std::string why = CheckLevel(m_settings.levelDb); !why.empty()) {
            m_settings = before;
            PlanSquare();
            m_shapeRms = rms;
            m_shapePeak = peak;
            return why;
        }
        // The level stays: the gain follows the new RMS over the level ramp.
        m_gainFrom = m_gain;
        m_gainTo = GainFor(m_settings.levelDb);
        m_gainRampLeft = m_gainRampFrames;
    }
    m_osc.SetIncrement(Increment(hz));  // the phase runs on from where it is
    m_osc.Anchor();
    return {};
}

std::string Generator::SetLevel(double dbfs) {
    // While Idle the new gain applies at once; otherwise it ramps from the gain now playing.
    // Setting scaleToLevel makes a later multitone configuration keep this level instead of the
    // one the tones make together.
    const double level = Steps(dbfs);
    if (std::string why = CheckLevel(level); !why.empty()) return why;
    m_settings.levelDb = level;
    m_settings.scaleToLevel = true;
    m_gainFrom = m_gain;
    m_gainTo = GainFor(level);
    m_gainRampLeft = m_state == State::Idle ? 0 : m_gainRampFrames;
    if (m_gainRampLeft == 0) m_gain = m_gainTo;
    return {};
}

uint64_t Generator::NextRandom() {
    // Four 64-bit state words updated by xor, shift and rotate; the output is derived from s[1]
    // before the update.
    uint64_t* s = m_rng;
    const auto rotl = [](uint64_t x, int k) { return (x << k) | (x >> (64 - k)); };
    const uint64_t result = rotl(s[1] * 5, 7) * 9;
    const uint64_t t = s[1] << 17;
    s[2] ^= s[0];
    s[3] ^= s[1];
    s[1] ^= s[2];
    s[0] ^= s[3];
    s[2] ^= t;
    s[3] = rotl(s[3], 45);
    return result;
}

// Scales the top 53 bits by 2^-53, giving a double in [0, 1) that is always exactly representable.
double Generator::Uniform() { return double(NextRandom() >> 11) * (1.0 / 9007199254740992.0); }

double Generator::Gaussian() {
    // Marsaglia's polar method, both values used; held within kNoisePeak by
    // drawing again (7 in a million).
    for (;;) {
        double g;
        if (m_haveSpare) {
            m_haveSpare = false;
            g = m_spareGaussian;
        } else {
            double u, v, r;
            do {
                u = 2 * Uniform() - 1;
                v = 2 * Uniform() - 1;
                r = u * u + v * v;
            } while (r >= 1 || r == 0);
            const double f = std::sqrt(-2 * std::log(r) / r);
            m_spareGaussian = v * f;
            m_haveSpare = true;
            g = u * f;
        }
        if (std::abs(g) <= kNoisePeak) return g;
    }
}

double Generator::Shape() {
    const Kind kind = m_settings.kind;
    double x = 0;
    // At frame 0 and every kAnchor frames after, the sine and cosine are recomputed from the exact
    // phase, so the rounding of repeated rotation cannot grow without bound.
    if (m_frame % kAnchor == 0) {
        m_osc.Anchor();
        for (size_t i = 0; i < m_toneCount; ++i) m_tones[i].osc.Anchor();
    }
    switch (kind) {
    case Kind::Sine:
        x = m_osc.s;
        break;
    case Kind::Square:
        if (!m_settings.bandLimited) {
            // The fraction of the cycle elapsed is compared with the duty: +1 before it, -1 after
            // it.
            x = double(m_osc.phase) * kInvTwo64 < m_settings.dutyPercent / 100 ? 1 : -1;
        } else {
            const double c1 = m_osc.c, s1 = m_osc.s;
            double c = c1, s = s1;
            x = m_squareDc;
            for (size_t i = 0; i < m_harmonics; ++i) {
                x += m_cosCoef[i] * c + m_sinCoef[i] * s;
                // Harmonic i + 2 comes from harmonic i + 1 by angle addition with the
                // fundamental's c1 and s1, so one sine-cosine pair per sample serves every
                // harmonic.
                const double cn = c * c1 - s * s1;
                s = s * c1 + c * s1;
                c = cn;
            }
        }
        break;
    case Kind::Triangle: {
        const double u = double(m_osc.phase) * kInvTwo64;
        // 0 at phase 0, +1 at a quarter, -1 at three quarters: u = 0.6 gives 2 - 2.4 = -0.4.
        x = u < 0.25 ? 4 * u : u < 0.75 ? 2 - 4 * u : 4 * u - 4;
        break;
    }
    case Kind::Sawtooth:
        x = double(int64_t(m_osc.phase)) * (2 * kInvTwo64);  // 0 at phase 0, rising, -1 after the half
        break;
    case Kind::White:
        x = Gaussian();
        break;
    case Kind::Pink: {
        const double y = PinkFilter(Gaussian(), m_pinkLast, m_pinkState);
        // The normalised pink output is clamped to the same ±kNoisePeak bound that Gaussian keeps
        // for white noise.
        x = std::clamp(y * m_pinkNorm, -kNoisePeak, kNoisePeak);
        break;
    }
    case Kind::Multitone:
    case Kind::Smpte:
    case Kind::Ccif:
        for (size_t i = 0; i < m_toneCount; ++i) {
            ToneState& t = m_tones[i];
            x += t.amplitude * t.osc.s;
            // Each tone advances its own oscillator; the common Advance below runs m_osc with its
            // zero increment.
            t.osc.Advance();
        }
        break;
    case Kind::Burst: {
        // m_burstCycles counts whole cycles since Start.
        const uint64_t period = uint64_t(m_settings.burstOn) + uint64_t(m_settings.burstOff);
        const uint64_t cycle = m_burstCycles % period;
        if (cycle < uint64_t(m_settings.burstOn)) {
            x = m_osc.s;
            if (m_settings.burstHann) {
                const double pos = (double(cycle) + double(m_osc.phase) * kInvTwo64) / m_settings.burstOn;
                const double w = std::sin(M_PI * pos);
                x *= w * w;
            }
        }
        const uint64_t before = m_osc.phase;
        m_osc.Advance();
        // The phase wrapping below its previous value marks a completed cycle. The early return
        // skips the common Advance, so the phase moves once per sample.
        if (m_osc.phase < before) ++m_burstCycles;  // a cycle ended
        ++m_frame;
        return x;
    }
    case Kind::LinearSweep: {
        // Past the end this returns 0 and sets m_finished, which RenderMono turns into Idle after
        // this sample.
        if (m_frame >= m_sweepFrames) {
            m_finished = true;
            return 0;
        }
        const double t = double(m_frame) / m_rate;
        const double T = double(m_sweepFrames) / m_rate;
        const double f1 = m_settings.frequency, f2 = m_settings.frequency2;
        // The integral of f(t) = f1 + (f2 - f1) t / T. For 20 Hz to 20 kHz over 10 s, at t = 5 s
        // this is 100 + 19980 × 25 / 20 = 25075 cycles.
        const double cycles = f1 * t + (f2 - f1) * t * t / (2 * T);
        x = std::sin(kTwoPi * (cycles - double(int64_t(cycles))));  // a small argument: the sine's fast path
        break;
    }
    case Kind::LogSweep: {
        if (m_frame >= m_sweepFrames) {
            m_finished = true;
            return 0;
        }
        const double t = double(m_frame) / m_rate;
        // expm1 keeps precision near t = 0, where exp(t / L) - 1 is small; the frequency at any
        // moment is f1 exp(t / L).
        const double cycles = m_sweepK * std::expm1(t / m_sweepL);
        x = std::sin(kTwoPi * (cycles - double(int64_t(cycles))));
        break;
    }
    case Kind::Silence:
        break;
    }
    m_osc.Advance();
    ++m_frame;
    return x;
}

void Generator::RenderMono(double* out, size_t frames) {
    CleanVectorState();
    for (size_t i = 0; i < frames; ++i) {
        // While Idle the output is zeros and Shape is not called, so the phase and the sweep
        // position stand still.
        if (m_state == State::Idle) {
            out[i] = 0;
            continue;
        }
        double x = Shape();
        if (m_gainRampLeft > 0) {
            --m_gainRampLeft;
            // Raised-cosine ramp: s runs from 1/frames up to 1, so the last step lands exactly on
            // m_gainTo.
            const double s = 1 - double(m_gainRampLeft) / m_gainRampFrames;
            m_gain = m_gainFrom + (m_gainTo - m_gainFrom) * (1 - std::cos(M_PI * s)) / 2;
        }
        // The envelope step climbs while Running and falls while Stopping, and is mapped through a
        // raised cosine; a Start during the fade climbs back from where it stands.
        if (m_state == State::Running) {
            if (m_envelopeStep < m_envelopeFrames) ++m_envelopeStep;
        } else if (m_envelopeStep > 0) {
            --m_envelopeStep;
        }
        m_envelope = m_envelopeStep >= m_envelopeFrames
                         ? 1.0
                         : (1 - std::cos(M_PI * double(m_envelopeStep) / m_envelopeFrames)) / 2;
        out[i] = x * m_gain * m_envelope;
        // A finished sweep, or a fade that has reached 0, returns to Idle after this sample.
        if (m_finished || (m_state == State::Stopping && m_envelopeStep == 0)) m_state = State::Idle;
    }
}

// Works in pieces of kChunk frames through m_mono, so any frame count needs no allocation. Stereo
// is interleaved L, R: Right silences the left channel, Left silences the right, and Inverted
// negates the right.
void Generator::Render(float* out, size_t frames, int channels) {
    const Channels route = m_settings.channels;
    while (frames > 0) {
        const size_t n = std::min(frames, kChunk);
        RenderMono(m_mono.data(), n);
        for (size_t i = 0; i < n; ++i) {
            const float v = float(m_mono[i]);
            if (channels == 1) {
                *out++ = v;
                continue;
            }
            *out++ = route == Channels::Right ? 0.0f : v;
            *out++ = route == Channels::Left ? 0.0f : route == Channels::Inverted ? -v : v;
        }
        frames -= n;
    }
}

template <SampleFormat F>
uint8_t* Generator::WriteChunk(uint8_t* out, size_t frames, int channels) {
    // The value's width and the container's bytes: 24-bit samples in 32
    // carry the sign in their top byte, as a 32-bit reader expects.
    constexpr int kBits = F == SampleFormat::U8    ? 8
                          : F == SampleFormat::S16 ? 16
                          : F == SampleFormat::S24 || F == SampleFormat::S24In32 ? 24
                                                                                 : 32;
    constexpr int kBytes = F == SampleFormat::S24In32 ? 4 : kBits / 8;
    // For 16 bits, the scale is 32767 and the codes run from -32768 to 32767.
    const double scale = std::ldexp(1.0, kBits - 1) - 1;  // full scale: the highest positive code
    const bool dither = m_settings.dither;
    const Channels route = m_settings.channels;
    auto put = [&](double v) {
        if constexpr (F == SampleFormat::F32) {
            const float f = float(v);
            std::memcpy(out, &f, 4);
            out += 4;
        } else {
            double y = v * scale;
            if (dither) y += Uniform() - Uniform();  // TPDF, +-1 LSB
            // Rounds to the nearest code with floor(y + 0.5), then clamps to the format's range.
            const int64_t code = int64_t(std::clamp(std::floor(y + 0.5), -scale - 1, scale));
            if constexpr (F == SampleFormat::U8) {
                *out++ = uint8_t(code + 128);
            } else {
                // Writes the least significant byte first.
                for (int b = 0; b < kBytes; ++b) *out++ = uint8_t((code >> (8 * b)) & 0xff);
            }
        }
    };
    for (size_t i = 0; i < frames; ++i) {
        const double v = m_mono[i];
        if (channels == 1) {
            put(v);
            continue;
        }
        put(route == Channels::Right ? 0.0 : v);
        put(route == Channels::Left ? 0.0 : route == Channels::Inverted ? -v : v);
    }
    return out;
}

// Renders each chunk, then converts it with the template that matches the format; out advances by
// frames × channels × SampleBytes(format).
void Generator::Write(uint8_t* out, size_t frames, int channels, SampleFormat format) {
    while (frames > 0) {
        const size_t n = std::min(frames, kChunk);
        RenderMono(m_mono.data(), n);
        switch (format) {
        case SampleFormat::U8: out = WriteChunk<SampleFormat::U8>(out, n, channels); break;
        case SampleFormat::S16: out = WriteChunk<SampleFormat::S16>(out, n, channels); break;
        case SampleFormat::S24: out = WriteChunk<SampleFormat::S24>(out, n, channels); break;
        case SampleFormat::S24In32: out = WriteChunk<SampleFormat::S24In32>(out, n, channels); break;
        case SampleFormat::S32: out = WriteChunk<SampleFormat::S32>(out, n, channels); break;
        case SampleFormat::F32: out = WriteChunk<SampleFormat::F32>(out, n, channels); break;
        }
        frames -= n;
    }
}

}  // namespace gen
