// Sample formats beyond the classic 8- and 16-bit ones, and the conversions
// the rest of the program needs from each of them.
//
//   U8       unsigned 8-bit, 0x80 = zero (classic)
//   S16      signed 16-bit little-endian (classic)
//   S24      signed 24-bit little-endian, packed in 3 bytes
//   S24In32  signed 24-bit little-endian in the low 3 bytes of 4 (the top
//            byte is ignored when read, a sign extension when written)
//   S32      signed 32-bit little-endian
//   F32      IEEE float little-endian, full scale +-1.0
//
// Full scale is 1.0 for every format: 128 for U8, 32768 for S16, 8388608
// for S24 and S24In32, 2147483648 for S32. An integer sample at its most
// negative or most positive value, and a float sample whose magnitude is
// above 1.0, counts as clipped.
//
// Float samples that are not numbers or infinite are never converted: a
// block holding one is refused whole (see SampleCheck), and the converters
// write silence in its place should they be given one.
//
// Every function here is pure and allocates nothing.
#pragma once

#include <QString>
#include <QStringView>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

enum class SampleType : uint8_t { U8, S16, S24, S24In32, S32, F32 };

// Bytes one sample takes in memory (1, 2, 3, 4, 4, 4).
int SampleBytes(SampleType type);
// Bits of the sample's container (8, 16, 24, 32, 32, 32).
int SampleContainerBits(SampleType type);
// Bits that carry the value (8, 16, 24, 24, 32, 24 for the float's mantissa).
int SampleValidBits(SampleType type);
// The name used on the command line and in readouts: u8, s16, s24,
// s24-32, s32, f32.
QString SampleName(SampleType type);
// A name as SampleName writes it (case-insensitive); "8" and "16" stand for
// the classic widths; "s24in32" is also taken for s24-32.
std::optional<SampleType> ParseSampleName(QStringView text);
// The integer sample type of a width (8, 16, 24, 32), if there is one.
std::optional<SampleType> IntegerSampleOfWidth(int bits);

// The rates the engine runs: the classic three and the measuring ones.
std::span<const uint32_t> EngineRates();
bool IsEngineRate(uint32_t rate);

// What a block of samples holds, as far as level and validity go.
struct SampleCheck {
    size_t clipped = 0;     // integers at their extremes, floats above 1.0 in magnitude
    size_t notFinite = 0;   // NaN or infinite float samples
    size_t firstNotFinite = 0;  // index of the first one (valid when notFinite != 0)
    bool Refused() const { return notFinite != 0; }
    // "it holds samples that are not numbers (NaN)" or "... infinite
    // samples"; empty when the block is fine.
    QString Reason(const uint8_t* data, SampleType type) const;
};

// Counts the clipped and not-finite samples of `samples` samples at `data`.
SampleCheck CheckSamples(const uint8_t* data, size_t samples, SampleType type);

// `samples` samples at `data` to signed 16-bit (host order), rounded to the
// nearest (half away from zero) and saturated: what the form's panes and
// the history show. U8 and S16 pass exactly (U8 is widened: 0x80 -> 0,
// 0x81 -> 256). Not-finite floats give 0.
void ConvertToS16(const uint8_t* data, size_t samples, SampleType type, int16_t* out);
// The same, written as little-endian 16-bit bytes (2 * samples bytes): the
// form's raw block in its 16-bit formats. `out` may not overlap `data`.
void ConvertToS16Bytes(const uint8_t* data, size_t samples, SampleType type, uint8_t* out);
// `samples` samples at `data` to float / double with full scale 1.0 (exact
// for every format up to 24 bits; S32 to float rounds to 24 bits, to double
// is exact). Floats above 1.0 stay as they are. Not-finite floats give 0.
void ConvertToFloat(const uint8_t* data, size_t samples, SampleType type, float* out);
void ConvertToDouble(const uint8_t* data, size_t samples, SampleType type, double* out);
// Values with full scale 1.0 into `type`: rounded to the nearest and
// clipped for the integer types; F32 takes the value as it is (no clipping).
// Not-finite values give silence.
void ConvertFromDouble(const double* in, size_t samples, SampleType type, uint8_t* out);
void ConvertFromFloat(const float* in, size_t samples, SampleType type, uint8_t* out);
// The byte that fills silence (0x80 for U8, 0 for every other type).
inline uint8_t SilenceByteOf(SampleType type) { return type == SampleType::U8 ? 0x80 : 0x00; }
