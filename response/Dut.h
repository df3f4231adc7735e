// A simulated device under test: a chain of stages applied in order to a
// span of samples, whose linear part has a closed-form response.
//
//   std::string why;
//   auto dut = resp::ParseDut("delay=123.37,highpass=40,peak=1000:2:6,a2=0.01,a3=0.003,noise=-100", 44100, &why);
//   dut->Apply(samples);                      // in place
//   std::complex<double> h = dut->Linear(1000);  // biquads, delay and polarity at 1 kHz
//
// Stages (CHAIN: comma-separated, applied in order):
//   delay=SAMPLES              fractional delay: Kaiser-windowed sinc (beta 10,
//                              128 taps): within 1e-4 dB and 0.01 degree of an
//                              ideal delay up to 0.9 of Nyquist
//   peak=F:Q:GAIN_DB, lowshelf=F:Q:GAIN_DB, highshelf=F:Q:GAIN_DB,
//   highpass=F[:Q], lowpass=F[:Q]   biquads of the Audio EQ Cookbook (Q 0.7071
//                              when left out; the shelves' Q is the cookbook's Q)
//   gain=DB                    a plain gain
//   a2=, a3=                   static polynomial y = x + a2 x^2 + a3 x^3
//   noise=DBFS                 added Gaussian noise, RMS relative to a full-scale
//                              sine's RMS (as the generator counts levels)
//   invert                     polarity
//   ppm=P                      a clock offset: the input takes 1 + P 1e-6
//                              samples for each one played (band-limited
//                              resampling, response/SweepRun.h); left out of
//                              the closed form
//   drop=FRAME[:FRAMES]        the input loses FRAMES samples (default 1024)
//                              from FRAME on: the rest comes early; counted
//   gap=FRAME[:FRAMES]         the output runs dry: FRAMES samples of silence
//                              (default 1024) at FRAME, the rest comes late;
//                              counted. Both as the engine's counters tell.
//   mute=FRAME[:FRAMES]        the sound server skips cycles: FRAMES samples
//                              of the input (default 1024) from FRAME on are
//                              silence, nothing comes early or late and no
//                              counter tells it
//   channel=left|right         the stages before it are the sound card's, on
//                              both channels; the stages after it act on
//                              that channel only, the other one a straight
//                              loopback through the card (ApplyChannel)
#pragma once

#include <complex>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace resp {

struct Biquad {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;  // normalised: a0 = 1
    std::complex<double> Response(double hz, double rate) const;
};

enum class BiquadKind { Peak, LowShelf, HighShelf, HighPass, LowPass };
Biquad DesignBiquad(BiquadKind kind, double hz, double q, double gainDb, double rate);

struct DutStage {
    enum class Kind { Delay, Filter, Polynomial, Noise, Invert, Clock, Drop, Gap, Mute } kind;
    double delay = 0;          // samples
    Biquad biquad;
    double a2 = 0, a3 = 0;
    double noiseDb = 0;        // dBFS
    double ppm = 0;
    uint64_t at = 0, frames = 0;  // drop=, gap=, mute=
};

class Dut {
public:
    Dut(std::vector<DutStage> stages, double rate, int channel = -1, size_t deviceFrom = 0)
        : m_stages(std::move(stages)), m_rate(rate), m_channel(channel), m_deviceFrom(deviceFrom) {}
    // Runs the chain over `x` in place (starting from rest); `seed` feeds the
    // noise. The number of blocks lost or gaps made (drop=, gap=) within x.
    int Apply(std::span<double> x, uint64_t seed = 1) const;
    // What input channel `channel` (0 left, 1 right) records: the card's
    // stages, and the device's when it acts on that channel (on both without
    // channel=). The noise differs between the channels.
    int ApplyChannel(std::span<double> x, int channel, uint64_t seed = 1) const;
    // The channel the device acts on: 0 left, 1 right, -1 both.
    int Channel() const { return m_channel; }
    // The closed form of the device's own linear stages (after channel=).
    std::complex<double> DeviceLinear(double hz) const;
    // The closed-form response of the linear stages (biquads, delay,
    // polarity) at `hz`; the polynomial's linear term is 1.
    std::complex<double> Linear(double hz) const;
    // The linear stages before the first polynomial stage only.
    std::complex<double> LinearBeforePolynomial(double hz) const;
    const std::vector<DutStage>& Stages() const { return m_stages; }
    double Rate() const { return m_rate; }

private:
    std::complex<double> LinearOf(double hz, bool stopAtPolynomial, size_t from = 0) const;
    int ApplyStages(std::span<double> x, uint64_t seed, size_t from, size_t to) const;
    std::vector<DutStage> m_stages;
    double m_rate;
    int m_channel = -1;
    size_t m_deviceFrom = 0;  // the first stage of the device (after channel=)
};

// Parses CHAIN (see above) for `rate`; on a fault, nothing and the reason in *why.
std::optional<Dut> ParseDut(const std::string& chain, double rate, std::string* why);

}  // namespace resp
