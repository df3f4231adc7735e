#include <cmath>
#include <cstring>
#include <limits>
#include <vector>
#include <gtest/gtest.h>

#include "audio/SampleFormat.h"
#include "audio/SoundLayer.h"
#include "support/AllocCounter.h"

namespace {

std::vector<uint8_t> Bytes(std::initializer_list<int> b) {
    std::vector<uint8_t> v;
    for (int x : b) v.push_back(uint8_t(x));
    return v;
}

std::vector<uint8_t> Floats(std::initializer_list<float> f) {
    std::vector<uint8_t> v(f.size() * 4);
    size_t i = 0;
    for (float x : f) std::memcpy(&v[4 * i++], &x, 4);  // the machine is little-endian
    return v;
}

}  // namespace

// Each format's extremes, one LSB either side of zero, and zero itself, to
// 16 bits and to float: full scale is 1.0 whatever the width, the 16-bit
// value rounds half away from zero and saturates.
TEST(SampleFormat, FullScaleAndOneLsbInEveryFormat) {
    struct Case {
        SampleType type;
        std::vector<uint8_t> bytes;
        std::vector<int16_t> s16;
        std::vector<double> real;
        size_t clipped;
    };
    const double lsb24 = 1.0 / 8388608.0, lsb32 = 1.0 / 2147483648.0;
    const Case cases[] = {
        {SampleType::U8, Bytes({0x00, 0xff, 0x81, 0x7f, 0x80}), {-32768, 32512, 256, -256, 0},
         {-1.0, 127.0 / 128, 1.0 / 128, -1.0 / 128, 0.0}, 2},
        {SampleType::S16, Bytes({0x00, 0x80, 0xff, 0x7f, 0x01, 0x00, 0xff, 0xff}), {-32768, 32767, 1, -1},
         {-1.0, 32767.0 / 32768, 1.0 / 32768, -1.0 / 32768}, 2},
        // 24-bit: the extremes, one LSB each way, and 0x80 (half of a 16-bit
        // step) each way, which rounds away from zero.
        {SampleType::S24,
         Bytes({0x00, 0x00, 0x80, 0xff, 0xff, 0x7f, 0x01, 0x00, 0x00, 0xff, 0xff, 0xff, 0x80, 0x00, 0x00, 0x80,
                0xff, 0xff}),
         {-32768, 32767, 0, 0, 1, -1},
         {-1.0, 1.0 - lsb24, lsb24, -lsb24, 128 * lsb24, -128 * lsb24}, 2},
        // The top byte of s24-32 is not part of the value.
        {SampleType::S24In32, Bytes({0x00, 0x00, 0x80, 0xff, 0xff, 0xff, 0x7f, 0x12, 0x01, 0x00, 0x00, 0x00}),
         {-32768, 32767, 0}, {-1.0, 1.0 - lsb24, lsb24}, 2},
        {SampleType::S32,
         Bytes({0x00, 0x00, 0x00, 0x80, 0xff, 0xff, 0xff, 0x7f, 0x01, 0x00, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00}),
         {-32768, 32767, 0, 1}, {-1.0, 1.0 - lsb32, lsb32, 32768 * lsb32}, 2},
        // Floats: exactly full scale is not clipping, beyond it is; the 16-bit
        // view saturates.
        {SampleType::F32, Floats({-1.0f, 1.0f, 1.5f, -2.0f, 1.0f / 32768, 0.5f / 32768}),
         {-32768, 32767, 32767, -32768, 1, 1}, {-1.0, 1.0, 1.5, -2.0, 1.0 / 32768, 0.5 / 32768}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(SampleName(c.type).toStdString());
        const size_t n = c.s16.size();
        ASSERT_EQ(c.bytes.size(), n * size_t(SampleBytes(c.type)));
        std::vector<int16_t> s16(n);
        ConvertToS16(c.bytes.data(), n, c.type, s16.data());
        EXPECT_EQ(s16, c.s16);
        std::vector<uint8_t> le(2 * n);
        ConvertToS16Bytes(c.bytes.data(), n, c.type, le.data());
        for (size_t i = 0; i < n; ++i) EXPECT_EQ(int16_t(le[2 * i] | le[2 * i + 1] << 8), c.s16[i]) << i;
        std::vector<double> d(n);
        std::vector<float> f(n);
        ConvertToDouble(c.bytes.data(), n, c.type, d.data());
        ConvertToFloat(c.bytes.data(), n, c.type, f.data());
        for (size_t i = 0; i < n; ++i) {
            EXPECT_EQ(d[i], c.real[i]) << i;
            EXPECT_EQ(f[i], float(c.real[i])) << i;
        }
        EXPECT_EQ(CheckSamples(c.bytes.data(), n, c.type).clipped, c.clipped);
    }
}

// Writing back what was read gives the same bytes in every format (s24-32
// writes its top byte as the sign), including float denormals and values
// above full scale, which a float stream keeps.
TEST(SampleFormat, ReadAndWrittenBackBitExact) {
    const float denormal = std::numeric_limits<float>::denorm_min();
    const std::vector<uint8_t> blocks[] = {
        Bytes({0x00, 0xff, 0x80, 0x01}),
        Bytes({0x00, 0x80, 0xff, 0x7f, 0x01, 0x00, 0x34, 0x12}),
        Bytes({0x00, 0x00, 0x80, 0xff, 0xff, 0x7f, 0x01, 0x00, 0x00, 0x56, 0x34, 0x12}),
        Bytes({0x00, 0x00, 0x80, 0xff, 0xff, 0xff, 0x7f, 0x00, 0x01, 0x00, 0x00, 0x00}),
        Bytes({0x00, 0x00, 0x00, 0x80, 0xff, 0xff, 0xff, 0x7f, 0x01, 0x00, 0x00, 0x00}),
        Floats({-1.0f, 1.0f, denormal, -denormal, 3.0f, std::numeric_limits<float>::min()}),
    };
    const SampleType types[] = {SampleType::U8,      SampleType::S16, SampleType::S24,
                                SampleType::S24In32, SampleType::S32, SampleType::F32};
    for (size_t t = 0; t < std::size(types); ++t) {
        SCOPED_TRACE(SampleName(types[t]).toStdString());
        const std::vector<uint8_t>& in = blocks[t];
        const size_t n = in.size() / size_t(SampleBytes(types[t]));
        std::vector<double> d(n);
        ConvertToDouble(in.data(), n, types[t], d.data());
        std::vector<uint8_t> back(in.size(), 0xee);
        ConvertFromDouble(d.data(), n, types[t], back.data());
        EXPECT_EQ(back, in);
        if (types[t] == SampleType::S32) continue;  // float holds 24 bits of it
        std::vector<float> f(n);
        ConvertToFloat(in.data(), n, types[t], f.data());
        std::fill(back.begin(), back.end(), 0xee);
        ConvertFromFloat(f.data(), n, types[t], back.data());
        EXPECT_EQ(back, in);
    }
}

// A float sample to 16 bits is its value times 32768 rounded to the nearest,
// half away from zero, saturated, and 0 when it is not a number: checked
// against that rule on the values where rounding turns (each half step and
// its neighbours), at full scale and beyond, on denormals and on a sweep
// through every exponent.
TEST(SampleFormat, FloatTo16BitsRoundsHalfAwayFromZeroForEveryValue) {
    auto rule = [](float f) -> int16_t {
        if (!std::isfinite(f)) return 0;
        const double v = double(f) * 32768.0;
        return int16_t(v >= 32767.0 ? 32767 : v <= -32768.0 ? -32768 : std::llround(v));
    };
    std::vector<float> values = {0.0f, -0.0f, std::numeric_limits<float>::denorm_min(), 1.0f, -1.0f, 2.0f, -1e30f,
                                 std::numeric_limits<float>::max(), std::numeric_limits<float>::infinity(),
                                 -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()};
    for (int k = -32770; k <= 32769; ++k) {
        const float half = float((k + 0.5) / 32768.0);  // exact: a float holds it
        for (float f : {half, std::nextafter(half, 0.0f), std::nextafter(half, 2.0f * half), float(k / 32768.0)})
            values.push_back(f);
    }
    for (uint64_t bits = 0; bits <= 0xffffffffu; bits += 65537) {  // every exponent, both signs
        float f;
        const auto b = uint32_t(bits);
        std::memcpy(&f, &b, 4);
        values.push_back(f);
    }
    std::vector<int16_t> got(values.size());
    ConvertToS16(reinterpret_cast<const uint8_t*>(values.data()), values.size(), SampleType::F32, got.data());
    for (size_t i = 0; i < values.size(); ++i) ASSERT_EQ(got[i], rule(values[i])) << values[i];
}

// Values beyond full scale clip in the integer types (however far), round
// half away from zero, and never overflow.
TEST(SampleFormat, IntegerWritingClipsAndRounds) {
    const double in[] = {1.0, -1.0, 1e30, -1e30, 0.5 / 32768, -0.5 / 32768, 0.49 / 32768};
    uint8_t out[2 * std::size(in)];
    ConvertFromDouble(in, std::size(in), SampleType::S16, out);
    const int16_t want[] = {32767, -32768, 32767, -32768, 1, -1, 0};
    for (size_t i = 0; i < std::size(in); ++i) EXPECT_EQ(int16_t(out[2 * i] | out[2 * i + 1] << 8), want[i]) << i;
    uint8_t s32[4];
    const double one = 1.0;
    ConvertFromDouble(&one, 1, SampleType::S32, s32);
    EXPECT_EQ(s32[3], 0x7f);
    EXPECT_EQ(s32[0], 0xff);
}

// NaN and infinities are found (with the first one's place and the reason)
// and converted to nothing but silence; finite neighbours are untouched.
TEST(SampleFormat, NotFiniteFloatsAreRefusedNotConverted) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        std::vector<uint8_t> block;
        size_t notFinite, first;
        const char* reason;
    };
    const Case cases[] = {
        {Floats({0.25f, nan, 0.5f}), 1, 1, "it holds samples that are not numbers (NaN)"},
        {Floats({0.25f, 0.5f, -inf, inf}), 2, 2, "it holds infinite samples"},
        {Floats({0.25f, 2.0f}), 0, 0, ""},
    };
    for (const Case& c : cases) {
        const size_t n = c.block.size() / 4;
        const SampleCheck check = CheckSamples(c.block.data(), n, SampleType::F32);
        EXPECT_EQ(check.notFinite, c.notFinite);
        EXPECT_EQ(check.Refused(), c.notFinite != 0);
        if (check.Refused()) {
            EXPECT_EQ(check.firstNotFinite, c.first);
        }
        EXPECT_EQ(check.Reason(c.block.data(), SampleType::F32).toStdString(), c.reason);
        std::vector<float> f(n);
        std::vector<int16_t> s(n);
        ConvertToFloat(c.block.data(), n, SampleType::F32, f.data());
        ConvertToS16(c.block.data(), n, SampleType::F32, s.data());
        for (size_t i = 0; i < n; ++i) {
            EXPECT_TRUE(std::isfinite(f[i])) << i;
            if (i == c.first && c.notFinite) {
                EXPECT_EQ(f[i], 0.0f);
                EXPECT_EQ(s[i], 0);
            }
        }
        EXPECT_EQ(f[0], 0.25f);
        // Written into a stream of any type, a NaN or infinity is silence.
        const double bad[] = {double(nan), double(inf), -double(inf)};
        for (SampleType t : {SampleType::U8, SampleType::S24, SampleType::F32}) {
            uint8_t out[12];
            ConvertFromDouble(bad, 3, t, out);
            for (int i = 0; i < 3 * SampleBytes(t); ++i) EXPECT_EQ(out[i], SilenceByteOf(t)) << i;
        }
    }
}

// The format record: sizes follow the sample type; the classic twelve stay
// the only formats the form's IsSupported takes, while the engine runs the
// measuring rates in every sample type (8-bit only at the classic rates).
TEST(SampleFormat, FormatRecordAndWhatTheEngineRuns) {
    const PcmFormat f = PcmFormat::Make(192000, 2, SampleType::F32);
    EXPECT_EQ(f.bits, 32);
    EXPECT_EQ(f.blockAlign, 8);
    EXPECT_EQ(f.avgBytesPerSec, 1536000u);
    EXPECT_EQ(PcmFormat::Make(48000, 2, SampleType::S24).blockAlign, 6);
    EXPECT_EQ(PcmFormat::Make(48000, 1, 24), PcmFormat::Make(48000, 1, SampleType::S24));
    EXPECT_EQ(PcmFormat::Make(44100, 2, 16), PcmFormat::FromSelection(2, 1, 1));
    EXPECT_TRUE(f.IsEngineFormat());
    EXPECT_FALSE(f.IsSupported());
    EXPECT_EQ(f.Describe().toStdString(), "192000 Hz f32 stereo");
    EXPECT_EQ(PcmFormat::Make(11025, 1, 8).SilenceByte(), 0x80);
    EXPECT_EQ(f.SilenceByte(), 0x00);
    for (int r = 0; r < 3; ++r)
        for (int s = 0; s < 2; ++s)
            for (int b = 0; b < 2; ++b) {
                const PcmFormat c = PcmFormat::FromSelection(r, s, b);
                EXPECT_TRUE(c.IsSupported() && c.IsEngineFormat());
            }
    EXPECT_FALSE(PcmFormat::Make(44100, 2, SampleType::S24).IsSupported());
    EXPECT_FALSE(PcmFormat::Make(48000, 2, 16).IsSupported());
    EXPECT_TRUE(PcmFormat::Make(48000, 2, 16).IsEngineFormat());
    EXPECT_FALSE(PcmFormat::Make(48000, 2, 8).IsEngineFormat());
    EXPECT_FALSE(PcmFormat::Make(47999, 2, SampleType::F32).IsEngineFormat());
    EXPECT_FALSE(PcmFormat::Make(48000, 3, SampleType::F32).IsEngineFormat());
    EXPECT_FALSE(PcmFormat::Make(48000, 2, 12).IsEngineFormat());
    for (const char* name : {"u8", "s16", "s24", "s24-32", "s32", "f32"})
        EXPECT_EQ(SampleName(*ParseSampleName(QString::fromLatin1(name))).toStdString(), name);
    EXPECT_EQ(ParseSampleName(u"16"), SampleType::S16);
    EXPECT_EQ(ParseSampleName(u"F32"), SampleType::F32);
    EXPECT_FALSE(ParseSampleName(u"24").has_value());
    EXPECT_FALSE(ParseSampleName(u"f64").has_value());
}

// A 192000 Hz stereo block of floats converts to 16 bits and to float
// without allocating.
TEST(SampleFormat, ConversionAllocatesNothing) {
    std::vector<float> src(48000);
    for (size_t i = 0; i < src.size(); ++i) src[i] = float(std::sin(double(i) * 0.01));
    std::vector<uint8_t> bytes(src.size() * 4);
    std::memcpy(bytes.data(), src.data(), bytes.size());
    std::vector<uint8_t> s16(src.size() * 2);
    std::vector<float> f(src.size());
    int64_t allocs = 0;
    {
        alloccount::Window w(allocs);
        CheckSamples(bytes.data(), src.size(), SampleType::F32);
        ConvertToS16Bytes(bytes.data(), src.size(), SampleType::F32, s16.data());
        ConvertToFloat(bytes.data(), src.size(), SampleType::F32, f.data());
    }
    EXPECT_EQ(allocs, 0);
    EXPECT_EQ(f, src);
}
