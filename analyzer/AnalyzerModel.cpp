#include "analyzer/AnalyzerModel.h"

#include <algorithm>
#include <cmath>

#include "timedomain/ChannelPair.h"

AnalyzerModel::AnalyzerModel() : m_history(size_t(1) << 19) {
    SetSpectrum(frequency::SpectrumSettings{});
}

void AnalyzerModel::OnBlock(const uint8_t* data, uint32_t bytes, const PcmFormat& format) {
    if (m_held) return;
    if (format.IsSupported()) {
        m_history.Push(data, bytes, format.rate, format.channels, format.bits);
    } else if (format.IsEngineFormat()) {
        // A measuring format keeps its resolution: to float, then in. The
        // buffer grows with the first block of a larger format only.
        const size_t samples = bytes / size_t(SampleBytes(format.sample));
        if (m_blockFloats.size() < samples) m_blockFloats.resize(samples);
        ConvertToFloat(data, samples, format.sample, m_blockFloats.data());
        const int bits = format.sample == SampleType::F32 ? 0 : SampleValidBits(format.sample);
        m_history.PushFloat(m_blockFloats.data(), samples / format.channels, format.rate, format.channels,
                            bits);
    }
    m_levels.Update(m_history);
    if (m_spectrumOnBlock) UpdateSpectrum();
}

void AnalyzerModel::Hold(const float* interleaved, size_t frames, uint32_t rate, int channels, int bits,
                         uint64_t first) {
    m_history.ResetAt(rate, channels, bits, first);
    m_levels.Restart();
    // In pieces of a quarter second, metered as they go in, as the live
    // stream was: the meters and the loudness see every held frame.
    const size_t piece = std::max<size_t>(1, rate / 4);
    for (size_t done = 0; done < frames;) {
        const size_t n = std::min(piece, frames - done);
        const float* in = interleaved + done * size_t(channels);
        if (bits == 8 || bits == 16) {
            // Through the raw path the live stream took: the same floats.
            const size_t samples = n * size_t(channels);
            if (m_blockFloats.size() < samples) m_blockFloats.resize(samples);  // as bytes: room enough
            auto* raw = reinterpret_cast<uint8_t*>(m_blockFloats.data());
            for (size_t i = 0; i < samples; ++i) {
                const int code = int(std::lround(double(in[i]) * (bits == 8 ? 128 : 32768)));
                if (bits == 8) {
                    raw[i] = uint8_t(code + 128);
                } else {
                    const auto v = uint16_t(int16_t(code));
                    raw[2 * i] = uint8_t(v & 0xff);
                    raw[2 * i + 1] = uint8_t(v >> 8);
                }
            }
            m_history.Push(raw, samples * size_t(bits / 8), rate, channels, bits);
        } else {
            m_history.PushFloat(in, n, rate, channels, bits);
        }
        m_levels.Update(m_history);
        done += n;
    }
    // No spectrum of the held frames: the saved ones stand.
    m_historyTotalSeen = m_history.Total();
    m_spectrumNext = m_history.Total();
    m_held = true;
}

void AnalyzerModel::Release() {
    if (!m_held) return;
    m_held = false;
    m_history.Reset(0, 0, 0);  // the next block, of any format, starts afresh
}

bool AnalyzerModel::RestoreSpectrum(int channel, int count, std::span<const double> average,
                                    std::span<const double> latest, std::span<const double> peak) {
    if (channel < 0 || channel > kChannels) return false;
    auto& a = channel == kChannels ? m_mathAnalyzer : m_analyzer[size_t(channel)];
    return a.Restore(count, average, latest, peak);
}

void AnalyzerModel::SetTrigger(const timedomain::TriggerSettings& s) {
    m_trigger.SetSettings(s);
    const size_t n = size_t(m_trigger.Settings().traceFrames);
    for (auto& t : m_trace)
        if (t.size() != n) {
            t.assign(n, 0.0f);
            m_traceValid = false;
        }
}

bool AnalyzerModel::UpdateTrace() {
    const timedomain::TriggerResult r = m_trigger.Update(m_history);
    if (!r.hasTrace) {
        m_traceValid = false;
        return false;
    }
    if (!r.newTrace) return false;
    bool ok = true;
    for (int c = 0; c < kChannels; ++c) {
        auto& t = m_trace[size_t(c)];
        if (c < m_history.Channels())
            ok = m_history.Copy(c, r.start, std::span<float>(t)) && ok;
        else
            std::fill(t.begin(), t.end(), 0.0f);
    }
    m_traceValid = ok;
    return ok;
}

timedomain::Measurements AnalyzerModel::Measure(int channel, double seconds) const {
    if (channel < 0 || channel >= m_history.Channels() || m_history.Held() == 0) return {};
    const size_t want = size_t(std::max(1.0, seconds * m_history.Rate()));
    const size_t n = std::min(want, m_history.Held());
    timedomain::Measurements m =
        timedomain::Measure(m_history, channel, m_history.Total() - n, n, m_cal[size_t(channel)]);
    // Uneven crossings give no frequency. Where the spectrum holds a clear
    // tone (standing above everything else in the band) it is periodic
    // after all, only too close to half the rate for its crossings to be
    // found: its interpolated peak gives the frequency. Noise has no such
    // tone and keeps none.
    if (m.irregular && !m.frequencyHz) {
        if (const auto d = Distortion(channel); d.fundamental && d.fundamental->frequencyHz > 0) {
            m.frequencyHz = d.fundamental->frequencyHz;
            m.periodS = 1.0 / d.fundamental->frequencyHz;
        }
    }
    return m;
}

void AnalyzerModel::SetSpectrum(const frequency::SpectrumSettings& s) {
    for (auto& a : m_analyzer) a.Configure(s);
    m_mathAnalyzer.Configure(s);
    m_frame.resize(size_t(m_analyzer[0].Settings().size));
    m_frameB.resize(m_frame.size());
}

void AnalyzerModel::SetMath(int op) {
    if (op == m_math) return;
    m_math = op;
    m_mathAnalyzer.ResetAverage();
    m_mathAnalyzer.ResetPeakHold();
}

bool AnalyzerModel::UpdateSpectrum() {
    const auto& s = m_analyzer[0].Settings();
    const uint64_t total = m_history.Total();
    if (total < m_historyTotalSeen) {  // a new stream
        m_spectrumNext = 0;
        m_lastSpectrumEnd = 0;
        for (auto& a : m_analyzer) a.ResetAverage();
        m_mathAnalyzer.ResetAverage();
    }
    m_historyTotalSeen = total;
    const uint64_t size = uint64_t(s.size);
    if (total < size || m_history.Rate() == 0) return false;
    const uint64_t hop = std::max<uint64_t>(1, uint64_t(std::lround(double(size) * (1.0 - s.overlap))));
    // Far behind (the view was hidden, a new size): start from the newest
    // second rather than transform everything.
    const uint64_t backlog = size + std::max<uint64_t>(m_history.Rate(), 2 * size);
    if (m_spectrumNext < m_history.Oldest() || total - m_spectrumNext > backlog)
        m_spectrumNext = total > backlog ? total - backlog : 0;
    bool any = false;
    const double rate = m_history.Rate();
    while (m_spectrumNext + size <= total) {
        const uint64_t end = m_spectrumNext + size;
        const double interval = m_lastSpectrumEnd ? double(end - m_lastSpectrumEnd) / rate : 0.0;
        for (int c = 0; c < std::min(kChannels, m_history.Channels()); ++c) {
            m_history.Copy(c, m_spectrumNext, std::span<double>(m_frame));
            m_analyzer[size_t(c)].Process(m_frame, interval);
        }
        if (m_math > 0 && m_history.Channels() >= 2) {
            const auto op = timedomain::MathOp(m_math - 1);
            m_history.Copy(0, m_spectrumNext, std::span<double>(m_frame));
            m_history.Copy(1, m_spectrumNext, std::span<double>(m_frameB));
            for (size_t i = 0; i < m_frame.size(); ++i) m_frame[i] = timedomain::MathOf(op, m_frame[i], m_frameB[i]);
            m_mathAnalyzer.Process(m_frame, interval);
        }
        m_lastSpectrumEnd = end;
        m_spectrumNext += hop;
        any = true;
    }
    return any;
}

void AnalyzerModel::ResetPeakHold() {
    for (auto& a : m_analyzer) a.ResetPeakHold();
    m_mathAnalyzer.ResetPeakHold();
}

void AnalyzerModel::ResetAverage() {
    for (auto& a : m_analyzer) a.ResetAverage();
    m_mathAnalyzer.ResetAverage();
}

frequency::DistortionFigures AnalyzerModel::Distortion(int channel) const {
    if (channel < 0 || channel >= m_history.Channels() || m_history.Rate() == 0) return {};
    const auto& a = m_analyzer[size_t(channel)];
    if (a.Count() == 0) return {};
    return frequency::AnalyseDistortion(a.Power(), a.Window(), m_history.Rate());
}

double AnalyzerModel::DbOffset(int channel) const {
    const auto& c = m_cal[size_t(channel)];
    return c.InVolts() ? frequency::DbvOffset(c.Scale()) : 0.0;
}
