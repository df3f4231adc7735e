/*
 * Measures loudness through libebur128. Configure builds one state for the whole programme and,
 * when asked, one single-channel state per channel. Add feeds the programme state the interleaved
 * frames as they come. It feeds each channel state that channel's samples, copied in pieces
 * through m_one. The queries pick a state by channel and turn every failure or non-finite answer
 * into -inf. Add does nothing until a Configure succeeds, and Reset repeats the last successful
 * Configure.
 */
#include "frequency/Loudness.h"

#include <ebur128.h>

#include <cmath>
#include <limits>

namespace frequency {

namespace {

constexpr size_t kChunkFrames = 4096;  // per-channel copies go in pieces of this many frames
constexpr double kNone = -std::numeric_limits<double>::infinity();

// One of libebur128's loudness queries, -inf where it has no value.
template <typename Query>
double Ask(ebur128_state* s, Query query) {
    double v = kNone;
    // A null state (an unknown channel), a query that does not succeed and a non-finite value all
    // come back as -inf, so callers test one case.
    if (!s || query(s, &v) != EBUR128_SUCCESS || !std::isfinite(v)) return kNone;
    return v;
}

struct Free {
    void operator()(ebur128_state* s) const { ebur128_destroy(&s); }
};
using StatePtr = std::unique_ptr<ebur128_state, Free>;

}  // namespace

struct Loudness::States {
    StatePtr all;
    std::vector<StatePtr> each;
    ebur128_state* At(int channel) const {
        // Any negative channel means the programme. A channel past the per-channel states gives
        // null, which Ask answers as -inf; with perChannel false, every channel does.
        if (channel < 0) return all.get();
        return size_t(channel) < each.size() ? each[size_t(channel)].get() : nullptr;
    }
};

Loudness::Loudness() : m_states(std::make_unique<States>()) {}
Loudness::~Loudness() = default;

bool Loudness::Configure(int channels, double rate, bool perChannel, Accuracy accuracy) {
    m_states->all.reset();
    m_states->each.clear();
    // Cleared before the checks so a refused Configure leaves no state. Add then returns at once,
    // and Reset does nothing.
    m_channels = 0;
    if (channels < 1 || rate < 1) return false;
    int mode = EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I | EBUR128_MODE_LRA;
    // The per-channel states below take the same histogram flag, so Bounded holds for them too.
    if (accuracy == Accuracy::Bounded) mode |= EBUR128_MODE_HISTOGRAM;
    m_states->all.reset(ebur128_init(unsigned(channels), static_cast<unsigned long>(std::lround(rate)), mode));
    if (!m_states->all) return false;
    if (perChannel) {
        for (int c = 0; c < channels; ++c) {
            // Each channel alone: momentary and short-term only, which keep
            // nothing that grows.
            const int own = EBUR128_MODE_M | EBUR128_MODE_S | (mode & EBUR128_MODE_HISTOGRAM);
            m_states->each.emplace_back(ebur128_init(1, static_cast<unsigned long>(std::lround(rate)), own));
            if (!m_states->each.back()) {
                m_states->all.reset();
                m_states->each.clear();
                return false;
            }
        }
        // Sized once here so Add can copy one channel at a time without allocating.
        m_one.assign(kChunkFrames, 0.0f);
    }
    m_channels = channels;
    m_rate = rate;
    m_perChannel = perChannel;
    m_accuracy = accuracy;
    return true;
}

void Loudness::Reset() {
    if (m_channels > 0) Configure(m_channels, m_rate, m_perChannel, m_accuracy);
}

void Loudness::Add(std::span<const float> interleaved) {
    if (!m_states->all) return;
    const size_t ch = size_t(m_channels);
    // A trailing partial frame is dropped: 9 floats in stereo make 4 frames.
    const size_t frames = interleaved.size() / ch;
    ebur128_add_frames_float(m_states->all.get(), interleaved.data(), frames);
    for (size_t c = 0; c < m_states->each.size(); ++c) {
        for (size_t first = 0; first < frames; first += kChunkFrames) {
            const size_t n = std::min(kChunkFrames, frames - first);
            // Channel c of frame f sits at f * ch + c. 10000 stereo frames go to each channel
            // state in pieces of 4096, 4096 and 1808.
            for (size_t i = 0; i < n; ++i) m_one[i] = interleaved[(first + i) * ch + c];
            ebur128_add_frames_float(m_states->each[c].get(), m_one.data(), n);
        }
    }
}

double Loudness::Momentary(int channel) const { return Ask(m_states->At(channel), ebur128_loudness_momentary); }

double Loudness::ShortTerm(int channel) const { return Ask(m_states->At(channel), ebur128_loudness_shortterm); }

double Loudness::Integrated(int channel) const { return Ask(m_states->At(channel), ebur128_loudness_global); }

double Loudness::Range(int channel) const { return Ask(m_states->At(channel), ebur128_loudness_range); }

}  // namespace frequency
