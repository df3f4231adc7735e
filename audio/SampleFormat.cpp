/*
 * Reads and writes packed little-endian samples of every SampleType byte by byte, so neither
 * alignment nor host byte order matters. Integer formats go through ForEachSample, which hands
 * each sample to a callback as a signed value whose full scale is 2^bits. ForEachSample skips
 * floats, so every caller handles F32 in its own branch first. On top of this sit the public
 * functions: CheckSamples counts clipped and not-finite samples, the ConvertTo functions produce
 * 16-bit or real values, and ConvertFromReal quantizes real values back into any type.
 */
#include "audio/SampleFormat.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "audio/SampleRates.h"

namespace {

inline int32_t LoadS16(const uint8_t* p) { return int16_t(uint16_t(p[0] | p[1] << 8)); }
inline int32_t LoadS24(const uint8_t* p) {
    // Into the top of 32 bits, then back down: the sign follows.
    return int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8;
}
inline int32_t LoadS32(const uint8_t* p) {
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}
inline float LoadF32(const uint8_t* p) {
    // The word is assembled from bytes and then copied into a float, which reads the little-endian
    // bit pattern on any host without aliasing through a pointer cast.
    uint32_t u = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
}
// Writes the low `bytes` bytes of u, least significant first; a negative value cast to uint32_t
// writes 0xFF in its upper bytes, so -1 in 3 bytes gives FF FF FF.
inline void StoreLE(uint8_t* p, uint32_t u, int bytes) {
    for (int i = 0; i < bytes; ++i) p[i] = uint8_t(u >> (8 * i));
}

// Integer value down by `shift` bits, rounded half away from zero.
inline int32_t ShiftRound(int64_t v, int shift) {
    // shift must be at least 1. With shift 8, 384 + 128 = 512 and 512 >> 8 = 2, so 1.5 rounds up;
    // -384 rounds its magnitude the same way and is negated to -2.
    const int64_t half = int64_t(1) << (shift - 1);
    return int32_t(v >= 0 ? (v + half) >> shift : -((-v + half) >> shift));
}
// Rounding can go one past the range: S24 8388607 gives (8388607 + 128) >> 8 = 32768, which is
// clipped here to 32767.
inline int16_t Saturate16(int64_t v) { return int16_t(v > 32767 ? 32767 : v < -32768 ? -32768 : v); }

// A value of full scale 1.0 to an integer of `scale` (its full scale),
// rounded half away from zero and clipped; NaN gives 0.
inline int64_t Quantize(double x, double scale) {
    if (!std::isfinite(x)) return 0;
    const double v = x * scale;
    // The positive end is clipped one below scale because +1.0 has no integer code: 1.0 at scale
    // 32768 gives 32767, while -1.0 gives -32768 on the next line.
    if (v >= scale - 1.0) return int64_t(scale) - 1;
    if (v <= -scale) return -int64_t(scale);
    return std::llround(v);
}

// Quantize(f, 32768.0) for a float sample, without the library's rounding
// call: f * 32768 is exact in double, and so is that value plus or minus one
// half (a float's 24 significant bits then need at most 41), so truncating
// the sum rounds half away from zero as llround does. Every one of the 2^32
// float bit patterns gives the same as Quantize.
inline int16_t FloatToS16(float f) {
    if (!std::isfinite(f)) return 0;
    const double v = std::min(std::max(double(f) * 32768.0, -32768.0), 32767.0);  // the ends round to themselves
    return int16_t(int32_t(v + std::copysign(0.5, v)));
}

// Calls sink(index, value, bits), where value / 2^bits is the sample at full scale 1.0; U8 is
// re-centred so that 0x80 becomes 0, and it gives bits 7.
template <typename Sink>
void ForEachSample(const uint8_t* data, size_t samples, SampleType type, Sink sink) {
    // The type is chosen once per block, not per sample.
    switch (type) {
        case SampleType::U8:
            for (size_t i = 0; i < samples; ++i) sink(i, int32_t(data[i]) - 128, 7);
            break;
        case SampleType::S16:
            for (size_t i = 0; i < samples; ++i) sink(i, LoadS16(data + 2 * i), 15);
            break;
        case SampleType::S24:
            for (size_t i = 0; i < samples; ++i) sink(i, LoadS24(data + 3 * i), 23);
            break;
        case SampleType::S24In32:
            // Only the low three of each four bytes are read, so the top byte never affects the
            // value.
            for (size_t i = 0; i < samples; ++i) sink(i, LoadS24(data + 4 * i), 23);
            break;
        case SampleType::S32:
            for (size_t i = 0; i < samples; ++i) sink(i, LoadS32(data + 4 * i), 31);
            break;
        case SampleType::F32:
            break;  // the callers handle floats themselves
    }
}

}  // namespace

int SampleBytes(SampleType type) {
    switch (type) {
        case SampleType::U8: return 1;
        case SampleType::S16: return 2;
        case SampleType::S24: return 3;
        default: return 4;
    }
}

int SampleContainerBits(SampleType type) { return 8 * SampleBytes(type); }

int SampleValidBits(SampleType type) {
    switch (type) {
        case SampleType::U8: return 8;
        case SampleType::S16: return 16;
        case SampleType::S32: return 32;
        default: return 24;
    }
}

QString SampleName(SampleType type) {
    switch (type) {
        case SampleType::U8: return QStringLiteral("u8");
        case SampleType::S16: return QStringLiteral("s16");
        case SampleType::S24: return QStringLiteral("s24");
        case SampleType::S24In32: return QStringLiteral("s24-32");
        case SampleType::S32: return QStringLiteral("s32");
        case SampleType::F32: return QStringLiteral("f32");
    }
    // Reached only for a value outside the enumerators, and gives an empty string.
    return {};
}

std::optional<SampleType> ParseSampleName(QStringView text) {
    // The text is trimmed and lowercased first, so " S16 " parses; bare "24" and "32" are not
    // accepted.
    const QString t = text.trimmed().toString().toLower();
    if (t == QLatin1String("8") || t == QLatin1String("u8")) return SampleType::U8;
    if (t == QLatin1String("16") || t == QLatin1String("s16")) return SampleType::S16;
    if (t == QLatin1String("s24")) return SampleType::S24;
    if (t == QLatin1String("s24-32") || t == QLatin1String("s24in32")) return SampleType::S24In32;
    if (t == QLatin1String("s32")) return SampleType::S32;
    if (t == QLatin1String("f32")) return SampleType::F32;
    return std::nullopt;
}

std::optional<SampleType> IntegerSampleOfWidth(int bits) {
    switch (bits) {
        case 8: return SampleType::U8;
        case 16: return SampleType::S16;
        case 24: return SampleType::S24;
        case 32: return SampleType::S32;
        default: return std::nullopt;
    }
}

std::span<const uint32_t> EngineRates() { return rates::kEngineRates; }

bool IsEngineRate(uint32_t rate) { return rates::IsEngineRate(rate); }

QString SampleCheck::Reason(const uint8_t* data, SampleType type) const {
    // Only the first not-finite sample decides the wording, so a block holding both NaN and
    // infinities is described by whichever comes first.
    if (notFinite == 0 || type != SampleType::F32) return {};
    return std::isnan(LoadF32(data + 4 * firstNotFinite))
               ? QStringLiteral("it holds samples that are not numbers (NaN)")
               : QStringLiteral("it holds infinite samples");
}

SampleCheck CheckSamples(const uint8_t* data, size_t samples, SampleType type) {
    SampleCheck check;
    // A float of exactly ±1.0 is not clipped, and a NaN or infinity is counted only as not finite,
    // never also as clipped.
    if (type == SampleType::F32) {
        for (size_t i = 0; i < samples; ++i) {
            const float f = LoadF32(data + 4 * i);
            if (!std::isfinite(f)) {
                if (check.notFinite++ == 0) check.firstNotFinite = i;
            } else if (f > 1.0f || f < -1.0f) {
                ++check.clipped;
            }
        }
        return check;
    }
    size_t clipped = 0;
    ForEachSample(data, samples, type, [&](size_t, int32_t v, int bits) {
        // top is the largest positive code, 127 for U8 (bits 7) and 32767 for S16; the most
        // negative code is -top - 1.
        const int64_t top = (int64_t(1) << bits) - 1;
        clipped += (v >= top || v <= -top - 1) ? 1 : 0;
    });
    check.clipped = clipped;
    return check;
}

void ConvertToS16(const uint8_t* data, size_t samples, SampleType type, int16_t* out) {
    switch (type) {
        case SampleType::U8:
            // Multiplying by 256 maps 0..255 exactly onto -32768..32512, with no rounding.
            for (size_t i = 0; i < samples; ++i) out[i] = int16_t((int32_t(data[i]) - 128) * 256);
            return;
        case SampleType::S16:
            for (size_t i = 0; i < samples; ++i) out[i] = int16_t(LoadS16(data + 2 * i));
            return;
        case SampleType::F32:
            for (size_t i = 0; i < samples; ++i) out[i] = FloatToS16(LoadF32(data + 4 * i));
            return;
        default:
            ForEachSample(data, samples, type,
                          [&](size_t i, int32_t v, int bits) { out[i] = Saturate16(ShiftRound(v, bits - 15)); });
            return;
    }
}

void ConvertToS16Bytes(const uint8_t* data, size_t samples, SampleType type, uint8_t* out) {
    // In pieces through a small buffer on the stack.
    constexpr size_t kPiece = 512;
    // Holds 512 samples (1 KiB), so no allocation is needed; 1200 samples go through as pieces of
    // 512, 512 and 176.
    int16_t piece[kPiece];
    const size_t in = size_t(SampleBytes(type));
    for (size_t done = 0; done < samples; done += kPiece) {
        const size_t n = samples - done < kPiece ? samples - done : kPiece;
        ConvertToS16(data + done * in, n, type, piece);
        // Each sample is stored byte by byte, so the output is little-endian on any host.
        for (size_t i = 0; i < n; ++i) StoreLE(out + 2 * (done + i), uint16_t(piece[i]), 2);
    }
}

template <typename T>
static void ConvertToReal(const uint8_t* data, size_t samples, SampleType type, T* out) {
    // Not-finite floats become 0; values beyond ±1.0 pass through unchanged.
    if (type == SampleType::F32) {
        for (size_t i = 0; i < samples; ++i) {
            const float f = LoadF32(data + 4 * i);
            out[i] = std::isfinite(f) ? T(f) : T(0);
        }
        return;
    }
    // U8 -128 gives -1.0, and 127 gives 127/128 = 0.9921875.
    ForEachSample(data, samples, type, [&](size_t i, int32_t v, int bits) {
        // Division by a power of two: exact wherever T holds the value.
        out[i] = T(double(v) / double(int64_t(1) << bits));
    });
}

void ConvertToFloat(const uint8_t* data, size_t samples, SampleType type, float* out) {
    ConvertToReal(data, samples, type, out);
}

void ConvertToDouble(const uint8_t* data, size_t samples, SampleType type, double* out) {
    ConvertToReal(data, samples, type, out);
}

template <typename T>
static void ConvertFromReal(const T* in, size_t samples, SampleType type, uint8_t* out) {
    switch (type) {
        case SampleType::U8:
            // Quantize gives -128..127, which is shifted into 0..255: 0.5 gives 64 + 128 = 192,
            // and -1.0 gives 0.
            for (size_t i = 0; i < samples; ++i) out[i] = uint8_t(Quantize(in[i], 128.0) + 128);
            return;
        case SampleType::S16:
            for (size_t i = 0; i < samples; ++i) StoreLE(out + 2 * i, uint32_t(Quantize(in[i], 32768.0)), 2);
            return;
        case SampleType::S24:
            for (size_t i = 0; i < samples; ++i) StoreLE(out + 3 * i, uint32_t(Quantize(in[i], 8388608.0)), 3);
            return;
        case SampleType::S24In32:
            // The top byte carries the sign, as a 32-bit reader expects.
            for (size_t i = 0; i < samples; ++i) StoreLE(out + 4 * i, uint32_t(Quantize(in[i], 8388608.0)), 4);
            return;
        case SampleType::S32:
            // 2147483648.0 is 2^31; the clip in Quantize keeps +1.0 at 2147483647.
            for (size_t i = 0; i < samples; ++i) StoreLE(out + 4 * i, uint32_t(Quantize(in[i], 2147483648.0)), 4);
            return;
        case SampleType::F32:
            for (size_t i = 0; i < samples; ++i) {
                // Narrowing a double to float rounds it; values beyond ±1.0 are kept, not clipped.
                const float f = std::isfinite(in[i]) ? float(in[i]) : 0.0f;
                uint32_t u;
                std::memcpy(&u, &f, sizeof u);
                StoreLE(out + 4 * i, u, 4);
            }
            return;
    }
}

void ConvertFromDouble(const double* in, size_t samples, SampleType type, uint8_t* out) {
    ConvertFromReal(in, samples, type, out);
}

void ConvertFromFloat(const float* in, size_t samples, SampleType type, uint8_t* out) {
    ConvertFromReal(in, samples, type, out);
}
