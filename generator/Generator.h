// The signal generator: sources that fill spans of frames for the sound
// card's output, keep their phase across blocks and across parameter changes,
// and allocate nothing once configured.
//
//   gen::Settings s;                       // sine, 1 kHz, -20 dBFS, both channels
//   s.kind = gen::Kind::Sine; s.frequency = 997; s.levelDb = -20;
//   gen::Generator g;
//   if (auto why = g.Configure(s, 44100); !why.empty()) ...;  // refused: nothing changed
//   g.Start();
//   g.Write(block, frames, 2, gen::SampleFormat::S16);          // per block
//   g.SetFrequency(1000);                  // phase-continuous
//   g.SetLevel(-10);                       // ramps over 10 ms
//   g.Stop();                              // ramps out over 5 ms, then Active() is false
//
// Level: dBFS in 0.01 dB steps. A full-scale sine is 0 dBFS; every other
// signal is set by its RMS relative to that sine's RMS (1/sqrt 2), so all
// signals at the same level carry the same power. Bursts are the exception:
// their level is the level of the tone while it is on. A level whose peaks
// would pass full scale is refused, naming the highest level possible.
// Peaks are those of the signal's shape: for white and pink noise the
// Gaussian is held within kNoisePeak times its RMS (beyond it lies 7 in a
// million of a Gaussian's samples); for a multitone or an intermodulation
// pair, the sum of the tones' amplitudes.
//
// Frequency: a 64-bit phase accumulator (a whole cycle is 2^64), so the
// frequency is exact to 2^-64 of the rate and does not drift; a frequency
// change keeps the phase. Sweeps are computed in closed form from the
// sample index.
//
// No clicks: Start ramps in over 5 ms (raised cosine; sweeps start at zero
// phase and are not ramped, so they stay exactly their closed form), Stop
// ramps out over 5 ms, a level change ramps over 10 ms. The ramps keep every
// sample step within the signal's own largest step for tones from about
// 70 Hz up; below that the ramp itself is steeper than the tone, and every
// step stays within the tone's own plus the ramp's (a raised cosine moves
// the gain at most pi / 2N of its change a sample over N samples).
//
// Output: float internally (double for the shape), written as 8-bit unsigned,
// 16-bit, 24-bit (packed in 3 bytes, or in the low 3 bytes of 4 with the
// sign in the top byte) or 32-bit signed little-endian integers, or 32-bit
// float; optional TPDF dither of +-1 LSB of the output's width (integer
// formats; a float output is written as it is). Full scale is the highest
// positive code (127, 32767, 8388607, 2147483647) or 1.0.
//
// Threads: one thread at a time (the engine's block transfer runs on the UI
// thread).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace gen {

enum class Kind {
    Sine,
    Square,
    Triangle,
    Sawtooth,
    White,
    Pink,
    Multitone,
    Smpte,        // 60 Hz + 7 kHz, amplitudes 4:1
    Ccif,         // 19 kHz + 20 kHz, amplitudes 1:1
    Burst,        // N cycles of a sine on, M off
    LinearSweep,
    LogSweep,     // synchronized: f1 * L a whole number
    Silence,
};

enum class Channels { Left, Right, Both, Inverted };  // Inverted: both, the right one inverted

enum class SampleFormat { U8, S16, S24, S24In32, S32, F32 };
// Bytes a sample of `format` takes (1, 2, 3, 4, 4, 4).
int SampleBytes(SampleFormat format);

constexpr double kNoisePeak = 4.5;      // noise peaks, in RMS units
constexpr double kStartStopMs = 5;
constexpr double kLevelRampMs = 10;
constexpr double kMinLevelDb = -200;
constexpr size_t kMaxTones = 64;

struct Tone {
    double frequency = 1000;  // Hz
    double levelDb = -20;     // dBFS, as a sine
};

struct Settings {
    Kind kind = Kind::Sine;
    double frequency = 1000;    // Hz: tones, square, triangle, sawtooth, burst; sweeps' start
    double frequency2 = 20000;  // Hz: sweeps' end
    double levelDb = -20;       // dBFS (see above), rounded to 0.01 dB
    // Multitone: the tones as given; with `scaleToLevel` they are scaled
    // together so the whole has `levelDb`.
    std::vector<Tone> tones;
    bool scaleToLevel = false;
    int snapBins = 0;           // multitone: each tone moved to the nearest bin of this FFT size (0: as given)
    double dutyPercent = 50;    // square: 1 to 99
    bool bandLimited = false;   // square: only the harmonics below Nyquist
    int burstOn = 10, burstOff = 10;  // burst: cycles on and off
    bool burstHann = false;     // burst: each on-part shaped by a Hann window
    double sweepSeconds = 5;    // sweeps: the asked duration (the log sweep rounds it)
    Channels channels = Channels::Both;
    bool dither = false;        // TPDF, +-1 LSB of the output's width
    uint64_t seed = 1;          // noise and dither
};

// The kind's name as the command line spells it ("sine", "sweep", ...).
const char* KindName(Kind kind);

// The synchronized log sweep's rounding (Novak et al.): L = round(f1 * T /
// ln(f2 / f1)) / f1, and the sweep runs until its phase is a whole number of
// cycles again at about f2: x(t) = sin(2 pi f1 L (exp(t / L) - 1)) for
// 0 <= t < duration, with f1 * L and f1 * L * (exp(duration / L) - 1) whole.
struct LogSweepPlan {
    double rate = 0, L = 0, duration = 0, endFrequency = 0;
    uint64_t frames = 0;  // samples in [0, duration)
};
LogSweepPlan PlanLogSweep(double f1, double f2, double seconds, double rate);

class Generator {
public:
    Generator();

    // Checks and takes the settings for `rate` frames per second; stops and
    // resets the generator (phase zero). An empty answer when accepted, else
    // the reason (nothing changed).
    std::string Configure(const Settings& settings, double rate);
    const Settings& Config() const { return m_settings; }
    double Rate() const { return m_rate; }
    // The highest level the configured signal allows, in 0.01 dB steps.
    double HighestLevel() const;

    // Starts at phase zero with a 5 ms ramp (none for sweeps).
    void Start();
    // Ramps out over 5 ms; then Active() turns false and silence follows.
    void Stop();
    // Whether the generator makes sound (running or ramping out).
    bool Active() const { return m_state != State::Idle; }
    // Whether a sweep has come to its end (the generator stopped itself).
    bool Finished() const { return m_finished; }

    // Phase-continuous frequency change (tones, square, triangle, sawtooth,
    // burst). Empty when accepted.
    std::string SetFrequency(double hz);
    // Ramps to the new level over 10 ms. Empty when accepted, else the
    // reason (naming the highest level possible).
    std::string SetLevel(double dbfs);
    void SetChannels(Channels channels) { m_settings.channels = channels; }

    // The next `frames` samples of the signal with its gain and ramps, in
    // double, one channel (before the channel choice and quantisation).
    void RenderMono(double* out, size_t frames);
    // The next `frames` frames, interleaved, `channels` (1 or 2) each: float.
    void Render(float* out, size_t frames, int channels);
    // The next `frames` frames in `format` (little-endian), with dither when
    // configured. A single channel always carries the signal.
    void Write(uint8_t* out, size_t frames, int channels, SampleFormat format);

    // The signal's RMS and peak at gain 1 (for tests and the level check).
    double ShapeRms() const { return m_shapeRms; }
    double ShapePeak() const { return m_shapePeak; }
    uint64_t FramesMade() const { return m_frame; }

private:
    enum class State { Idle, Running, Stopping };
    static constexpr size_t kChunk = 256;

    double Shape();          // the next sample at gain 1; advances the phase
    template <SampleFormat F>
    uint8_t* WriteChunk(uint8_t* out, size_t frames, int channels);  // from m_mono
    double Gaussian();
    uint64_t NextRandom();   // xoshiro256**
    double Uniform();        // [0, 1)
    double GainFor(double levelDb) const;
    std::string CheckLevel(double levelDb) const;
    uint64_t Increment(double hz) const;
    void PlanPink();
    void PlanSquare();

    Settings m_settings;
    double m_rate = 44100;
    State m_state = State::Idle;
    bool m_finished = false;

    // A phase accumulator with the sine and cosine of its phase: exact
    // every kAnchor samples, rotated in between (a rotation costs a few
    // multiplications, a sine far more; the rotation's rounding stays near
    // 1e-14 until the next anchor).
    struct Oscillator {
        uint64_t phase = 0, increment = 0;
        double c = 1, s = 0, wc = 1, ws = 0;
        void SetIncrement(uint64_t inc);
        void Anchor();
        void Advance() {
            phase += increment;
            const double nc = c * wc - s * ws;
            s = s * wc + c * ws;
            c = nc;
        }
    };
    static constexpr uint64_t kAnchor = 64;

    // Shape.
    Oscillator m_osc;
    uint64_t m_frame = 0;        // samples since Start (sweeps, bursts)
    double m_shapeRms = 1, m_shapePeak = 1;
    struct ToneState {
        Oscillator osc;
        double amplitude;
    };
    std::array<ToneState, kMaxTones> m_tones{};
    size_t m_toneCount = 0;
    // Band-limited square: DC and the cosine / sine coefficients of the
    // harmonics below Nyquist (capacity fixed by Configure).
    double m_squareDc = 0;
    std::vector<double> m_cosCoef, m_sinCoef;
    size_t m_harmonics = 0;
    // Pink noise: first-order sections over white noise.
    static constexpr size_t kMaxPinkSections = 24;
    using PinkState = std::array<double, kMaxPinkSections>;
    std::array<double, kMaxPinkSections> m_pinkPole{}, m_pinkZero{};
    PinkState m_pinkState{};
    size_t m_pinkSections = 0;
    double m_pinkShelf = 0, m_pinkLast = 0, m_pinkNorm = 1;
    // One sample of the pink filter (before m_pinkNorm) for input `in`;
    // `last` and `state` hold the filter's memory.
    double PinkFilter(double in, double& last, PinkState& state) const;
    // Sweeps.
    double m_sweepL = 0, m_sweepK = 0;  // log: L and f1 L; linear: unused
    uint64_t m_sweepFrames = 0;
    // Burst.
    uint64_t m_burstCycles = 0;  // whole cycles since Start

    // Gain and ramps.
    double m_gain = 0, m_gainFrom = 0, m_gainTo = 0;
    int m_gainRampLeft = 0, m_gainRampFrames = 1;
    double m_envelope = 0;
    int m_envelopeStep = 0, m_envelopeFrames = 1;  // position in the start / stop ramp

    // Random numbers (noise, dither).
    uint64_t m_rng[4] = {};
    double m_spareGaussian = 0;
    bool m_haveSpare = false;

    std::array<double, kChunk> m_mono{};
};

}  // namespace gen
