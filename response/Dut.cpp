/*
 * Simulates a device under test as an ordered list of stages that act in place on a block of
 * samples, alongside a closed-form complex response of the chain's linear stages. ParseDut turns a
 * comma-separated chain into DutStage values, designing each biquad through DesignBiquad and
 * recording where channel= splits the sound card's stages from the device's. ApplyStages runs a
 * range of those stages in order with one seeded noise generator per call, and Apply and
 * ApplyChannel choose that range. LinearOf multiplies the per-stage responses at one frequency for
 * the Linear, DeviceLinear and LinearBeforePolynomial views.
 */
#include "response/Dut.h"

#include "platform/BesselI0.h"
#include "response/SweepRun.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <sstream>

namespace resp {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Together with the window below, this sets the tap count: 2 * 64 = 128 taps, indexed by k + 63.
constexpr int kHalfTaps = 64;   // the delay's sinc reaches 64 samples each side
constexpr double kKaiserBeta = 10;

// The fractional delay's taps for k = -63 .. 64: sinc(k - frac) under a Kaiser window.
std::vector<double> DelayTaps(double frac) {
    // Tap for k sits at index k + 63. The window reaches zero at |t| = 64, so with frac = 0 the
    // tap for k = 64 is 0. With frac = 0.37, the window's largest value falls between k = 0 and k
    // = 1.
    std::vector<double> taps(2 * kHalfTaps);
    const double norm = BesselI0(kKaiserBeta);
    for (int k = -kHalfTaps + 1; k <= kHalfTaps; ++k) {
        const double t = k - frac;
        const double r = t / kHalfTaps;
        // Dividing by I0(beta) makes the window 1 at t = 0 and keeps it at or below 1 elsewhere.
        const double w = std::abs(r) >= 1 ? 0 : BesselI0(kKaiserBeta * std::sqrt(1 - r * r)) / norm;
        // The t == 0 case avoids 0/0 when frac is 0 and k is 0, where the limit is 1.
        const double s = t == 0 ? 1 : std::sin(kPi * t) / (kPi * t);
        taps[size_t(k + kHalfTaps - 1)] = s * w;
    }
    return taps;
}

// Splits text on ':' into finite numbers, so "1000:2:6" gives {1000, 2, 6}. An empty part
// ("1000::6"), trailing characters ("2x"), infinities and NaN all fail. Empty text fails because
// the loop never runs. A trailing ':' produces no final empty part from getline, so the last line
// rejects it.
bool ParseNumbers(const std::string& text, std::vector<double>& out) {
    out.clear();
    std::stringstream ss(text);
    std::string part;
    while (std::getline(ss, part, ':')) {
        char* end = nullptr;
        const double v = std::strtod(part.c_str(), &end);
        if (part.empty() || *end != '\0' || !std::isfinite(v)) return false;
        out.push_back(v);
    }
    return !text.empty() && text.back() != ':';
}

}  // namespace

std::complex<double> Biquad::Response(double hz, double rate) const {
    // z1 is e^{-jw} with w = 2 pi hz / rate, so the division evaluates the normalised transfer
    // function on the unit circle.
    const std::complex<double> z1 = std::polar(1.0, -2 * kPi * hz / rate);
    const std::complex<double> z2 = z1 * z1;
    return (b0 + b1 * z1 + b2 * z2) / (1.0 + a1 * z1 + a2 * z2);
}

Biquad DesignBiquad(BiquadKind kind, double hz, double q, double gainDb, double rate) {
    // A is 10^(gain/40), so the peak filter's gain at hz is A^2 = 10^(gain/20). For example, 6 dB
    // gives A of about 1.413 and a linear gain of about 2 at the centre.
    const double A = std::pow(10.0, gainDb / 40);
    const double w0 = 2 * kPi * hz / rate;
    const double c = std::cos(w0), alpha = std::sin(w0) / (2 * q);
    // This shelf term is needed only by the two shelf cases.
    const double sa = 2 * std::sqrt(A) * alpha;
    double b0, b1, b2, a0, a1, a2;
    switch (kind) {
    case BiquadKind::Peak:
        b0 = 1 + alpha * A; b1 = -2 * c; b2 = 1 - alpha * A;
        a0 = 1 + alpha / A; a1 = -2 * c; a2 = 1 - alpha / A;
        break;
    case BiquadKind::LowShelf:
        b0 = A * ((A + 1) - (A - 1) * c + sa); b1 = 2 * A * ((A - 1) - (A + 1) * c); b2 = A * ((A + 1) - (A - 1) * c - sa);
        a0 = (A + 1) + (A - 1) * c + sa; a1 = -2 * ((A - 1) + (A + 1) * c); a2 = (A + 1) + (A - 1) * c - sa;
        break;
    case BiquadKind::HighShelf:
        b0 = A * ((A + 1) + (A - 1) * c + sa); b1 = -2 * A * ((A - 1) + (A + 1) * c); b2 = A * ((A + 1) + (A - 1) * c - sa);
        a0 = (A + 1) - (A - 1) * c + sa; a1 = 2 * ((A - 1) - (A + 1) * c); a2 = (A + 1) - (A - 1) * c - sa;
        break;
    case BiquadKind::HighPass:
        b0 = (1 + c) / 2; b1 = -(1 + c); b2 = (1 + c) / 2;
        a0 = 1 + alpha; a1 = -2 * c; a2 = 1 - alpha;
        break;
    case BiquadKind::LowPass:
    // Any kind not listed above is also designed as a low-pass.
    default:
        b0 = (1 - c) / 2; b1 = 1 - c; b2 = (1 - c) / 2;
        a0 = 1 + alpha; a1 = -2 * c; a2 = 1 - alpha;
        break;
    }
    // Every coefficient is divided by a0, so the stored filter has a0 = 1, which Biquad::Response
    // and the filter loop in ApplyStages assume.
    return {b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
}

int Dut::Apply(std::span<double> x, uint64_t seed) const { return ApplyStages(x, seed, 0, m_stages.size()); }

int Dut::ApplyChannel(std::span<double> x, int channel, uint64_t seed) const {
    // Doubling the seed and adding the channel gives each channel its own noise. For example, seed
    // 1 becomes 2 for the left channel and 3 for the right.
    seed = seed * 2 + uint64_t(channel);
    if (m_channel < 0 || m_channel == channel) return ApplyStages(x, seed, 0, m_stages.size());
    // When channel= names the other channel, this channel gets only the card's stages before
    // m_deviceFrom, acting as a straight loopback.
    return ApplyStages(x, seed, 0, m_deviceFrom);
}

int Dut::ApplyStages(std::span<double> x, uint64_t seed, size_t from, size_t to) const {
    int faults = 0;
    // One generator per call feeds every noise stage in turn, so the same seed and chain reproduce
    // the same noise.
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> gauss(0.0, 1.0);
    std::vector<double> scratch;
    for (size_t index = from; index < to; ++index) {
        const DutStage& st = m_stages[index];
        switch (st.kind) {
        case DutStage::Kind::Delay: {
            const double whole = std::floor(st.delay);
            const auto shift = int64_t(whole);
            const std::vector<double> taps = DelayTaps(st.delay - whole);
            scratch.assign(x.begin(), x.end());
            const auto n = int64_t(x.size());
            // Samples before the start or past the end of x count as zero, so the output starts
            // from rest. The kLo and kHi bounds keep base - k within [0, n). The result
            // approximates x delayed by shift + frac samples.
            for (int64_t i = 0; i < n; ++i) {
                // y[i] = sum over k of taps[k] x[i - shift - k], k = -63 .. 64
                double acc = 0;
                const int64_t base = i - shift;
                const int64_t kLo = std::max<int64_t>(-kHalfTaps + 1, base - n + 1);
                const int64_t kHi = std::min<int64_t>(kHalfTaps, base);
                for (int64_t k = kLo; k <= kHi; ++k) acc += taps[size_t(k + kHalfTaps - 1)] * scratch[size_t(base - k)];
                x[size_t(i)] = acc;
            }
            break;
        }
        case DutStage::Kind::Filter: {
            const Biquad& b = st.biquad;
            // The filter state starts at zero on every call, so each call filters from rest.
            double s1 = 0, s2 = 0;  // transposed direct form II
            for (double& v : x) {
                const double in = v;
                const double out = b.b0 * in + s1;
                s1 = b.b1 * in - b.a1 * out + s2;
                s2 = b.b2 * in - b.a2 * out;
                v = out;
            }
            break;
        }
        case DutStage::Kind::Polynomial:
            for (double& v : x) v = v + st.a2 * v * v + st.a3 * v * v * v;
            break;
        case DutStage::Kind::Noise: {
            // The level is relative to a full-scale sine's RMS of 1/sqrt(2). For example, -100
            // dBFS gives an RMS of 1e-5 / 1.414, about 7.07e-6.
            const double rms = std::pow(10.0, st.noiseDb / 20) / std::sqrt(2.0);
            for (double& v : x) v += rms * gauss(rng);
            break;
        }
        case DutStage::Kind::Invert:
            for (double& v : x) v = -v;
            break;
        case DutStage::Kind::Clock: {
            // Sample n of the input is the signal at n / (1 + ppm 1e-6) played.
            const std::vector<double> y = ToOutputTime(x, 1 / (1 + st.ppm * 1e-6), 0, x.size());
            std::copy(y.begin(), y.end(), x.begin());
            break;
        }
        case DutStage::Kind::Drop:
            // A stage whose start frame lies past the end of x does nothing and is not counted.
            // The length n is capped at the samples left. For example, at = 1000, frames = 1024
            // and 5000 samples moves samples from 2024 onward to 1000 and zeroes the last 1024.
            if (st.at < x.size()) {
                const size_t n = std::min<size_t>(st.frames, x.size() - st.at);
                std::copy(x.begin() + long(st.at + n), x.end(), x.begin() + long(st.at));
                std::fill(x.end() - long(n), x.end(), 0.0);
                ++faults;
            }
            break;
        case DutStage::Kind::Gap:
            // The samples from at onward are shifted later by n, losing the last n samples, and
            // the n samples at at become silence.
            if (st.at < x.size()) {
                const size_t n = std::min<size_t>(st.frames, x.size() - st.at);
                std::copy_backward(x.begin() + long(st.at), x.end() - long(n), x.end());
                std::fill(x.begin() + long(st.at), x.begin() + long(st.at + n), 0.0);
                ++faults;
            }
            break;
        case DutStage::Kind::Mute:
            // Samples are zeroed in place with nothing shifted, and the fault counter is left
            // unchanged.
            if (st.at < x.size())
                std::fill(x.begin() + long(st.at), x.begin() + long(st.at + std::min<size_t>(st.frames, x.size() - st.at)), 0.0);
            break;
        }
    }
    return faults;
}

std::complex<double> Dut::LinearOf(double hz, bool stopAtPolynomial, size_t from) const {
    // Delays, filters and inversions multiply in. A polynomial stage adds its linear term of 1 or
    // ends the product when stopAtPolynomial is set. Noise, clock and timing faults add nothing to
    // the closed form.
    std::complex<double> h = 1;
    for (size_t index = from; index < m_stages.size(); ++index) {
        const DutStage& st = m_stages[index];
        switch (st.kind) {
        // Fractional delays enter exactly as e^{-j 2 pi hz delay / rate}, not through their
        // windowed taps.
        case DutStage::Kind::Delay: h *= std::polar(1.0, -2 * kPi * hz * st.delay / m_rate); break;
        case DutStage::Kind::Filter: h *= st.biquad.Response(hz, m_rate); break;
        case DutStage::Kind::Invert: h = -h; break;
        case DutStage::Kind::Polynomial:
            if (stopAtPolynomial) return h;
            break;
        case DutStage::Kind::Noise:
        case DutStage::Kind::Clock:
        case DutStage::Kind::Drop:
        case DutStage::Kind::Gap:
        case DutStage::Kind::Mute: break;
        }
    }
    return h;
}

std::complex<double> Dut::Linear(double hz) const { return LinearOf(hz, false); }
std::complex<double> Dut::DeviceLinear(double hz) const { return LinearOf(hz, false, m_deviceFrom); }
std::complex<double> Dut::LinearBeforePolynomial(double hz) const { return LinearOf(hz, true); }

std::optional<Dut> ParseDut(const std::string& chain, double rate, std::string* why) {
    auto fail = [&](const std::string& reason) -> std::optional<Dut> {
        if (why) *why = reason;
        return std::nullopt;
    };
    std::vector<DutStage> stages;
    std::stringstream ss(chain);
    std::string item;
    std::vector<double> v;
    int channel = -1;
    // This holds the number of stages seen when channel= appears, so every stage before it belongs
    // to the card. It stays 0 without channel=.
    size_t deviceFrom = 0;
    while (std::getline(ss, item, ',')) {
        if (item == "channel=left" || item == "channel=right") {
            if (channel >= 0) return fail("channel= is given once");
            channel = item == "channel=left" ? 0 : 1;
            deviceFrom = stages.size();
            continue;
        }
        // Any channel= value other than left or right ends up here.
        if (item.rfind("channel=", 0) == 0) return fail("channel takes left or right");
        if (item == "invert") {
            stages.push_back({DutStage::Kind::Invert});
            continue;
        }
        const size_t eq = item.find('=');
        // An empty item, such as one from ",,", also fails here.
        if (eq == std::string::npos) return fail("'" + item + "' is not NAME=VALUE or invert");
        const std::string name = item.substr(0, eq);
        if (!ParseNumbers(item.substr(eq + 1), v)) return fail("'" + item + "' has no valid number");
        auto single = [&]() { return v.size() == 1; };
        // Filter with the default identity biquad is the starting point, which gain= relies on
        // when it sets only b0.
        DutStage st{DutStage::Kind::Filter};
        if (name == "delay") {
            if (!single() || v[0] < 0 || v[0] > 1e7) return fail("delay takes 0 to 10000000 samples");
            st.kind = DutStage::Kind::Delay;
            st.delay = v[0];
        } else if (name == "peak" || name == "lowshelf" || name == "highshelf") {
            if (v.size() != 3) return fail(name + " takes F:Q:GAIN_DB");
            if (!(v[0] > 0 && v[0] < rate / 2) || !(v[1] > 0) || std::abs(v[2]) > 60)
                return fail(name + ": the frequency lies between 0 and half the rate, Q above 0, gain within 60 dB");
            const BiquadKind k = name == "peak" ? BiquadKind::Peak : name == "lowshelf" ? BiquadKind::LowShelf
                                                                                      : BiquadKind::HighShelf;
            st.biquad = DesignBiquad(k, v[0], v[1], v[2], rate);
        } else if (name == "highpass" || name == "lowpass") {
            if (v.size() > 2) return fail(name + " takes F[:Q]");
            const double q = v.size() == 2 ? v[1] : 0.7071;
            if (!(v[0] > 0 && v[0] < rate / 2) || !(q > 0))
                return fail(name + ": the frequency lies between 0 and half the rate, Q above 0");
            st.biquad = DesignBiquad(name == "highpass" ? BiquadKind::HighPass : BiquadKind::LowPass, v[0], q, 0, rate);
        } else if (name == "a2" || name == "a3") {
            if (!single()) return fail(name + " takes one number");
            // Neighbouring coefficients form one polynomial stage.
            if (stages.empty() || stages.back().kind != DutStage::Kind::Polynomial || (channel >= 0 && stages.size() == deviceFrom))
                stages.push_back({DutStage::Kind::Polynomial});
            (name == "a2" ? stages.back().a2 : stages.back().a3) = v[0];
            continue;
        } else if (name == "noise") {
            if (!single() || v[0] > 0) return fail("noise takes a level in dBFS, at most 0");
            st.kind = DutStage::Kind::Noise;
            st.noiseDb = v[0];
        } else if (name == "drop" || name == "gap" || name == "mute") {
            if (v.empty() || v.size() > 2 || v[0] < 0 || v[0] != std::floor(v[0]) || v[0] > 1e9 ||
                (v.size() == 2 && (v[1] < 1 || v[1] != std::floor(v[1]) || v[1] > 1e7)))
                return fail(name + " takes FRAME[:FRAMES], whole samples");
            st.kind = name == "drop" ? DutStage::Kind::Drop : name == "gap" ? DutStage::Kind::Gap : DutStage::Kind::Mute;
            st.at = uint64_t(v[0]);
            // A drop, gap or mute without a length covers 1024 samples.
            st.frames = v.size() == 2 ? uint64_t(v[1]) : 1024;
        } else if (name == "ppm") {
            if (!single() || std::abs(v[0]) > 10000) return fail("ppm takes a clock offset within 10000 ppm");
            st.kind = DutStage::Kind::Clock;
            st.ppm = v[0];
        } else if (name == "gain") {
            if (!single() || std::abs(v[0]) > 300) return fail("gain takes a level in dB within 300 dB");
            st.biquad.b0 = std::pow(10.0, v[0] / 20);  // a filter stage of gain alone
        } else {
            return fail("unknown stage '" + name + "'");
        }
        stages.push_back(st);
    }
    // An empty chain has no items and fails here. A chain holding only channel= is accepted and
    // yields no stages.
    if (stages.empty() && channel < 0) return fail("no stage given");
    return Dut(std::move(stages), rate, channel, deviceFrom);
}

}  // namespace resp
