// Loudness as EBU R128 measures it (through libebur128): momentary (400 ms),
// short-term (3 s), integrated (gated over everything since the reset) in
// LUFS and the loudness range in LU of the programme (all channels), and,
// when asked, the momentary and short-term loudness of each channel alone.
//
// Memory: with Accuracy::Exact the gating keeps every 400 ms block and every
// short-term value of the programme (libebur128 allocates a small entry for
// each: about 1.5 MB an hour); with Accuracy::Bounded it keeps histograms
// (0.1 LU steps) and allocates nothing after the reset, for live meters.
#pragma once

#include <memory>
#include <span>
#include <vector>

namespace frequency {

class Loudness {
public:
    enum class Accuracy { Exact, Bounded };

    Loudness();
    ~Loudness();
    Loudness(const Loudness&) = delete;
    Loudness& operator=(const Loudness&) = delete;

    // Starts over for `channels` (1 or 2) at `rate`; `perChannel` also keeps
    // each channel's own loudness. Allocates. False when libebur128 refuses.
    bool Configure(int channels, double rate, bool perChannel, Accuracy accuracy = Accuracy::Exact);
    void Reset();  // the same settings, everything forgotten
    int Channels() const { return m_channels; }

    // Interleaved frames in full-scale units.
    void Add(std::span<const float> interleaved);

    // LUFS / LU; -inf when there is not enough yet (or only silence below
    // the absolute gate). `channel` -1 is the programme; a channel alone
    // has only Momentary and ShortTerm (the others answer -inf).
    double Momentary(int channel = -1) const;
    double ShortTerm(int channel = -1) const;
    double Integrated(int channel = -1) const;
    double Range(int channel = -1) const;

private:
    struct States;  // libebur128's, of the programme and of each channel
    std::unique_ptr<States> m_states;
    std::vector<float> m_one;  // one channel's samples, for the per-channel states
    int m_channels = 0;
    double m_rate = 0;
    bool m_perChannel = false;
    Accuracy m_accuracy = Accuracy::Exact;
};

}  // namespace frequency
