/*
 * Meters the live sample history in pieces of up to kPieceFrames frames. Each channel's new frames
 * are copied into its plane buffer and fed to that channel's meter, then interleaved for the
 * loudness meter. Update tracks how far it has read, and it starts over when the history's total
 * drops or its rate or channel count changes.
 */
#include "analyzer/LiveLevels.h"

#include <algorithm>

// Sizing the buffers here lets Update copy into them without allocating.
LiveLevels::LiveLevels() {
    for (auto& p : m_plane) p.assign(kPieceFrames, 0.0f);
    m_interleaved.assign(kPieceFrames * kChannels, 0.0f);
}

void LiveLevels::SetMeterSettings(const frequency::MeterSettings& s) {
    // The same settings again (the analyzer pushes all of them when the
    // rate becomes known) keep what the meters hold.
    if (m_rate > 0 && s.rmsTimeConstantS == m_settings.rmsTimeConstantS && s.peakHoldS == m_settings.peakHoldS &&
        s.clipLevel == m_settings.clipLevel)
        return;
    m_settings = s;
    // Before any stream has set a rate, the meters are configured at 48000 Hz; Start configures
    // them again at the real rate.
    for (auto& m : m_meters) m.Configure(s, m_rate > 0 ? m_rate : 48000);
}

void LiveLevels::Start(double rate, int channels) {
    m_rate = rate;
    m_channels = std::min(channels, kChannels);
    for (auto& m : m_meters) m.Configure(m_settings, rate);
    m_loudness.Configure(m_channels, rate, true, frequency::Loudness::Accuracy::Bounded);
}

void LiveLevels::Reset() {
    for (auto& m : m_meters) m.Reset();
    if (m_channels > 0) m_loudness.Reset();
}

double LiveLevels::TruePeak() const {
    double peak = 0;
    for (int c = 0; c < m_channels; ++c) peak = std::max(peak, m_meters[size_t(c)].TruePeak());
    return peak;
}

void LiveLevels::Update(const timedomain::SampleHistory& history) {
    const uint64_t total = history.Total();
    if (history.Rate() == 0 || history.Channels() == 0) return;
    // A shrinking total means a new stream; Restart zeroes m_rate, so this test also fires after
    // it.
    if (total < m_totalSeen || double(history.Rate()) != m_rate || std::min(history.Channels(), kChannels) != m_channels) {
        Start(history.Rate(), history.Channels());
        m_seen = history.Oldest();
    }
    m_totalSeen = total;
    m_seen = std::max(m_seen, history.Oldest());
    // Far behind, only the newest second is metered: at 48000 Hz with 100000 frames unread,
    // reading starts 48000 frames before the total.
    if (total - m_seen > history.Rate()) m_seen = total - history.Rate();
    const double rate = m_rate;
    while (m_seen < total) {
        const size_t n = size_t(std::min<uint64_t>(kPieceFrames, total - m_seen));
        const double endS = double(m_seen + n) / rate;
        for (int c = 0; c < m_channels; ++c) {
            std::span<float> piece(m_plane[size_t(c)].data(), n);
            history.Copy(c, m_seen, piece);
            m_meters[size_t(c)].Process(piece, endS);
            for (size_t i = 0; i < n; ++i) m_interleaved[i * size_t(m_channels) + size_t(c)] = piece[i];
        }
        m_loudness.Add(std::span<const float>(m_interleaved.data(), n * size_t(m_channels)));
        m_seen += n;
    }
}
