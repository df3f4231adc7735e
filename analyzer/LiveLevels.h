// The level and loudness meters of the live stream: per channel sample and
// true peak, RMS with ballistics, peak hold and clip latch
// (frequency/LevelMeters.h), and EBU R128 loudness of the programme and of
// each channel (frequency/Loudness.h, in its bounded form: nothing
// allocated per block). Fed from the analyzer's sample history with the
// frames that arrived since the last call; a new stream format (or Reset)
// starts everything over, which is the only time it allocates.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "frequency/LevelMeters.h"
#include "frequency/Loudness.h"
#include "timedomain/SampleHistory.h"

class LiveLevels {
public:
    static constexpr int kChannels = 2;
    static constexpr size_t kPieceFrames = 2048;

    LiveLevels();
    // Meters the frames of `history` not seen yet (at most the newest
    // second's worth when far behind).
    void Update(const timedomain::SampleHistory& history);
    void SetMeterSettings(const frequency::MeterSettings& s);
    const frequency::MeterSettings& MeterSettings() const { return m_settings; }
    // Forgets peaks, clip, RMS and loudness.
    void Reset();
    // Starts over at the next Update, from the oldest frame the history
    // holds then (a held stretch of a stream metered from its start).
    void Restart() { m_rate = 0; }
    void ResetClip(int channel) { m_meters[size_t(channel)].ResetClip(); }

    int Channels() const { return m_channels; }
    const frequency::ChannelMeter& Meter(int channel) const { return m_meters[size_t(channel)]; }
    const frequency::Loudness& Loudness() const { return m_loudness; }
    // The highest true peak of all channels since the reset (linear).
    double TruePeak() const;

private:
    void Start(double rate, int channels);

    frequency::MeterSettings m_settings;
    std::array<frequency::ChannelMeter, kChannels> m_meters;
    frequency::Loudness m_loudness;
    std::array<std::vector<float>, kChannels> m_plane;
    std::vector<float> m_interleaved;
    uint64_t m_seen = 0;          // history frames metered
    uint64_t m_totalSeen = 0;     // history's total at the last update (a drop means a new stream)
    double m_rate = 0;
    int m_channels = 0;
};
