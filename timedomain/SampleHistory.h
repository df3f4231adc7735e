// A ring of the most recent frames of the captured stream, one array per
// channel, in full-scale units: a sample of the positive full code (32767 or
// 127 above the 8-bit zero 128) reads just under 1.0, the negative full code
// reads -1.0. Fed from raw PCM blocks as the engine moves them; the analyzer
// window reads long time bases and large transforms from it.
//
// Frames are numbered from the first frame pushed since Reset (a 64-bit
// count that never wraps in practice), so callers can remember a position in
// the stream and find it again while it is still held.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace timedomain {

// Sums over a stretch of samples: enough for their mean, RMS, minimum and
// maximum.
struct StretchSums {
    double sum = 0, sumSq = 0;
    float min = 0, max = 0;
    uint64_t n = 0;

    void Add(float v) {
        if (n == 0) min = max = v;
        sum += v;
        sumSq += double(v) * v;
        min = v < min ? v : min;
        max = v > max ? v : max;
        ++n;
    }
    void Add(const StretchSums& o) {
        if (o.n == 0) return;
        if (n == 0) {
            *this = o;
            return;
        }
        sum += o.sum;
        sumSq += o.sumSq;
        min = o.min < min ? o.min : min;
        max = o.max > max ? o.max : max;
        n += o.n;
    }
};

class SampleHistory {
public:
    // Holds the newest `capacityFrames` frames (rounded up to a power of two).
    explicit SampleHistory(size_t capacityFrames = 1u << 18);

    // Forgets every frame and takes a new stream format: `bits` 8 (unsigned,
    // 128 = zero) or 16 (signed little-endian), `channels` 1 or 2, `rate` in
    // frames per second. Allocates nothing.
    void Reset(uint32_t rate, int channels, int bits);
    // The same, the next frame pushed being number `first` (a held stretch
    // of a stream given back in its own numbering, so the sums over it
    // group as they did). Frames before `first` are not held.
    void ResetAt(uint32_t rate, int channels, int bits, uint64_t first);

    // Appends the whole frames of one raw block. A format that differs from
    // the current one resets the history first. Allocates nothing.
    void Push(const uint8_t* data, size_t bytes, uint32_t rate, int channels, int bits);

    // Appends `frames` interleaved frames already in full-scale units (a
    // measuring format converted to float): `bits` 16, 24 or 32 for integer
    // samples of that width, 0 for float ones (full scale 1.0 exactly).
    // Allocates nothing.
    void PushFloat(const float* interleaved, size_t frames, uint32_t rate, int channels, int bits);

    uint32_t Rate() const { return m_rate; }
    int Channels() const { return m_channels; }
    int Bits() const { return m_bits; }
    size_t Capacity() const { return m_mask + 1; }

    // Frames pushed since Reset; the newest frame is number Total() - 1.
    uint64_t Total() const { return m_total; }
    // The oldest frame number still held.
    uint64_t Oldest() const {
        const uint64_t ring = m_total > Capacity() ? m_total - Capacity() : 0;
        return ring > m_start ? ring : m_start;
    }
    // Frames held (at most Capacity()).
    size_t Held() const { return size_t(m_total - Oldest()); }

    // The largest value a sample of this format can reach: (2^(bits-1) - 1) /
    // 2^(bits-1), 1.0 for float samples. A sample at or beyond it, or at
    // -1.0, sits at full scale.
    double PositiveFullScale() const;

    // Sample `frame` of `channel` (0 left, 1 right); the frame must be held.
    // A mono stream has only channel 0.
    float At(int channel, uint64_t frame) const { return m_data[channel][frame & m_mask]; }

    // Copies frames [first, first + out.size()) of `channel` into `out`;
    // false (nothing copied) when part of that range is not held.
    bool Copy(int channel, uint64_t first, std::span<double> out) const;
    bool Copy(int channel, uint64_t first, std::span<float> out) const;

    // The sums of frames [first, end) of `channel`, which must be held. Whole
    // stretches of kChunk frames come from sums kept as the frames arrived,
    // so a long stretch costs about one addition per kChunk frames. For 8-
    // and 16-bit samples the sums are exact, whatever their grouping.
    static constexpr size_t kChunk = 256;
    StretchSums Sums(int channel, uint64_t first, uint64_t end) const;

private:
    // The chunk sums completed up to frame `pos`, which becomes the total.
    void AddChunkSums(uint64_t pos, int channels);

    std::vector<float> m_data[2];
    std::vector<StretchSums> m_chunks[2];  // per kChunk frames, a ring like the samples
    size_t m_chunkMask = 0;
    size_t m_mask = 0;
    uint64_t m_total = 0;
    uint64_t m_start = 0;  // the first frame pushed since the reset
    uint32_t m_rate = 0;
    int m_channels = 0;
    int m_bits = 0;
};

}  // namespace timedomain
