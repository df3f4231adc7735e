/*
 * Keeps the newest frames of a stream as floats in one ring per channel, with a power-of-two
 * capacity so that frame number & m_mask is its index. Push and PushFloat write a block into the
 * rings, then AddChunkSums stores the sums of each kChunk-frame stretch the block completed and
 * moves the total on. Sums builds the sums of a range from single samples at its ragged ends and
 * from stored chunk sums in between. Copy reads a range out in at most two pieces. Reset and
 * ResetAt only set counters, and Oldest() hides whatever the rings still hold from before.
 */
#include "timedomain/SampleHistory.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace timedomain {

SampleHistory::SampleHistory(size_t capacityFrames) {
    // At least 2, rounded up to a power of two: 1000 becomes 1024, with mask 1023.
    const size_t capacity = std::bit_ceil(capacityFrames < 2 ? size_t(2) : capacityFrames);
    m_mask = capacity - 1;
    m_data[0].assign(capacity, 0.0f);
    m_data[1].assign(capacity, 0.0f);
    // Below kChunk frames no chunk sums are kept; m_chunks stays empty and Sums reads every
    // sample. The default 2^18 frames gives 1024 chunks and a chunk mask of 1023.
    if (capacity >= kChunk) {
        m_chunkMask = capacity / kChunk - 1;
        m_chunks[0].assign(capacity / kChunk, StretchSums{});
        m_chunks[1].assign(capacity / kChunk, StretchSums{});
    }
}

// The rings and chunk sums are left as they are; old contents are not read again, because Oldest()
// never goes below m_start or past the total.
void SampleHistory::Reset(uint32_t rate, int channels, int bits) {
    m_rate = rate;
    m_channels = channels;
    m_bits = bits;
    m_total = 0;
    m_start = 0;
}

void SampleHistory::ResetAt(uint32_t rate, int channels, int bits, uint64_t first) {
    Reset(rate, channels, bits);
    // Setting the total to first keeps chunk boundaries at multiples of kChunk in that numbering,
    // and m_start stops Oldest() from reaching before first.
    m_total = m_start = first;
}

double SampleHistory::PositiveFullScale() const {
    // For 16 bits, top is 32768 and the result is 32767/32768.
    if (m_bits == 0) return 1.0;  // float: only beyond 1.0 is clipping
    const double top = double(int64_t(1) << (m_bits - 1));
    return (top - 1.0) / top;
}

void SampleHistory::PushFloat(const float* interleaved, size_t frames, uint32_t rate, int channels, int bits) {
    // A block in any other format is dropped without changing anything.
    if ((channels != 1 && channels != 2) || (bits != 0 && bits != 16 && bits != 24 && bits != 32)) return;
    if (rate != m_rate || channels != m_channels || bits != m_bits) Reset(rate, channels, bits);
    float* left = m_data[0].data();
    float* right = m_data[1].data();
    uint64_t pos = m_total;
    for (size_t f = 0; f < frames; ++f, ++pos) {
        // Frame f's left sample sits at f × channels; the right one follows it only in stereo.
        left[pos & m_mask] = interleaved[f * size_t(channels)];
        if (channels == 2) right[pos & m_mask] = interleaved[f * 2 + 1];
    }
    AddChunkSums(pos, channels);
    m_total = pos;
}

void SampleHistory::Push(const uint8_t* data, size_t bytes, uint32_t rate, int channels, int bits) {
    if ((channels != 1 && channels != 2) || (bits != 8 && bits != 16)) return;
    if (rate != m_rate || channels != m_channels || bits != m_bits) Reset(rate, channels, bits);
    const size_t frameBytes = size_t(channels) * size_t(bits / 8);
    // A trailing partial frame is ignored: 1001 bytes of 16-bit stereo make 250 frames.
    const size_t frames = bytes / frameBytes;
    float* left = m_data[0].data();
    float* right = m_data[1].data();
    uint64_t pos = m_total;
    if (bits == 16) {
        constexpr float kScale = 1.0f / 32768.0f;
        for (size_t f = 0; f < frames; ++f, ++pos) {
            const uint8_t* p = data + f * frameBytes;
            int16_t l;
            std::memcpy(&l, p, 2);  // little-endian host
            left[pos & m_mask] = float(l) * kScale;
            if (channels == 2) {
                int16_t r;
                std::memcpy(&r, p + 2, 2);
                right[pos & m_mask] = float(r) * kScale;
            }
        }
    } else {
        constexpr float kScale = 1.0f / 128.0f;
        for (size_t f = 0; f < frames; ++f, ++pos) {
            const uint8_t* p = data + f * frameBytes;
            // 8-bit codes are centred on 128: 255 reads 127/128 and 0 reads -1.0.
            left[pos & m_mask] = float(int(p[0]) - 128) * kScale;
            if (channels == 2) right[pos & m_mask] = float(int(p[1]) - 128) * kScale;
        }
    }
    // Also stores pos as the new total.
    AddChunkSums(pos, channels);
}

void SampleHistory::AddChunkSums(uint64_t pos, int channels) {
    // The sums of every stretch of kChunk frames completed by this block.
    if (!m_chunks[0].empty()) {
        // Starts at the chunk that holds the old total, because it was incomplete until now. From
        // a total of 200 to pos 600, chunks 0 (frames 0–255) and 1 (256–511) are summed again from
        // the ring, and chunk 2 waits for frame 767.
        for (uint64_t c = m_total / kChunk; (c + 1) * kChunk <= pos; ++c) {
            for (int ch = 0; ch < channels; ++ch) {
                StretchSums sums;
                const float* x = m_data[ch].data();
                for (uint64_t f = c * kChunk; f < (c + 1) * kChunk; ++f) sums.Add(x[f & m_mask]);
                m_chunks[ch][c & m_chunkMask] = sums;
            }
        }
    }
    m_total = pos;
}

StretchSums SampleHistory::Sums(int channel, uint64_t first, uint64_t end) const {
    StretchSums s;
    // A range not held, an unknown channel or an empty range gives zero sums (n = 0).
    if (channel < 0 || channel >= m_channels || first < Oldest() || end > m_total || first >= end) return s;
    const float* x = m_data[channel].data();
    uint64_t f = first;
    // first rounded up and end rounded down to chunk boundaries. For 100 to 1000 that is 256 and
    // 768: frames 100–255 are added one by one, then two chunk sums, then frames 768–999.
    const uint64_t wholeFirst = (first + kChunk - 1) / kChunk * kChunk, wholeEnd = end / kChunk * kChunk;
    if (!m_chunks[0].empty() && wholeFirst < wholeEnd) {
        for (; f < wholeFirst; ++f) s.Add(x[f & m_mask]);
        for (; f < wholeEnd; f += kChunk) s.Add(m_chunks[channel][(f / kChunk) & m_chunkMask]);
    }
    // Also takes the whole range when no full chunk lies inside it, e.g. 100 to 300.
    for (; f < end; ++f) s.Add(x[f & m_mask]);
    return s;
}

template <typename T>
static bool CopyOut(const std::vector<float>& ring, size_t mask, uint64_t oldest, uint64_t total,
                    uint64_t first, std::span<T> out) {
    // Nothing is copied unless every frame asked for is still held.
    if (first < oldest || first + out.size() > total) return false;
    // At most two stretches: up to the ring's end, then from its start.
    const size_t start = size_t(first & mask);
    const size_t head = std::min(out.size(), ring.size() - start);
    std::copy_n(ring.begin() + ptrdiff_t(start), head, out.begin());
    // For a ring of 1024 and a start index of 1000, a copy of 50 takes indices 1000–1023, then
    // 0–25.
    std::copy_n(ring.begin(), out.size() - head, out.begin() + ptrdiff_t(head));
    return true;
}

bool SampleHistory::Copy(int channel, uint64_t first, std::span<double> out) const {
    // Checked here because CopyOut indexes no channel array itself.
    if (channel < 0 || channel >= m_channels) return false;
    return CopyOut(m_data[channel], m_mask, Oldest(), m_total, first, out);
}

bool SampleHistory::Copy(int channel, uint64_t first, std::span<float> out) const {
    if (channel < 0 || channel >= m_channels) return false;
    return CopyOut(m_data[channel], m_mask, Oldest(), m_total, first, out);
}

}  // namespace timedomain
