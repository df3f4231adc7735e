// WAV files in the measuring formats: 24-bit and float sound read into the
// engine's format and written out of it keeps every bit, through the reader,
// the writer and the engine between them.
#include <QTemporaryDir>
#include <cstring>
#include <limits>
#include <gtest/gtest.h>

#include "audio/Engine.h"
#include "audio/SampleFormat.h"
#include "audio/WavConvert.h"
#include "audio/WavFileWriter.h"
#include "audio/WavSound.h"
#include "SoundFiles.h"

using namespace sndtest;

namespace {

// Packed 24-bit samples: both extremes, one LSB each way, then a pattern
// that reaches every byte value and never holds zero (silence).
std::vector<uint8_t> Samples24(size_t n) {
    std::vector<uint8_t> b = {0x00, 0x00, 0x80, 0xff, 0xff, 0x7f, 0x01, 0x00, 0x00, 0xff, 0xff, 0xff};
    for (size_t i = b.size() / 3; i < n; ++i) {
        const uint32_t v = uint32_t(i * 2654435761u) | 1u;
        b.push_back(uint8_t(v));
        b.push_back(uint8_t(v >> 8));
        b.push_back(uint8_t(v >> 16));
    }
    return b;
}

// Floats: full scale each way, the smallest denormals, the smallest normal
// number, a value above full scale, then a pattern that is never zero.
std::vector<uint8_t> SamplesF32(size_t n) {
    const float dn = std::numeric_limits<float>::denorm_min();
    std::vector<float> f = {1.0f, -1.0f, dn, -dn, 3 * dn, std::numeric_limits<float>::min(), 1.5f, -1.25f};
    for (size_t i = f.size(); i < n; ++i) f.push_back(float(std::sin(double(i) * 0.37)) * 0.9f + 1e-3f);
    std::vector<uint8_t> b(n * 4);
    std::memcpy(b.data(), f.data(), b.size());
    return b;
}

// 24 bits in 32 as the engine holds them: the top byte is the sign.
std::vector<uint8_t> Widen24(const std::vector<uint8_t>& packed) {
    std::vector<uint8_t> w;
    for (size_t i = 0; i + 3 <= packed.size(); i += 3) {
        w.insert(w.end(), packed.begin() + long(i), packed.begin() + long(i + 3));
        w.push_back(packed[i + 2] & 0x80 ? 0xff : 0x00);
    }
    return w;
}

std::vector<uint8_t> ReadOnePass(SoundFileReader& reader, size_t piece) {
    std::vector<uint8_t> out, buf(piece);
    for (;;) {
        const size_t got = reader.ReadPass(buf.data(), buf.size());
        out.insert(out.end(), buf.begin(), buf.begin() + long(got));
        if (got < buf.size()) return out;
    }
}

struct FileCase {
    const char* name;
    int rate, channels, subtype;
    std::vector<uint8_t> file;       // the file's sample data
    SampleType own;                  // the engine format that keeps it
    SampleType engine;               // the format it is read into
    std::vector<uint8_t> engineBytes;  // what the engine gets
};

std::vector<FileCase> Cases() {
    const std::vector<uint8_t> s24 = Samples24(3001), f32 = SamplesF32(3002);
    return {
        {"s24 at 96000 Hz mono", 96000, 1, SF_FORMAT_PCM_24, s24, SampleType::S24, SampleType::S24, s24},
        {"s24 into s24-32 at 48000 Hz", 48000, 1, SF_FORMAT_PCM_24, s24, SampleType::S24, SampleType::S24In32,
         Widen24(s24)},
        {"f32 at 48000 Hz stereo", 48000, 2, SF_FORMAT_FLOAT, f32, SampleType::F32, SampleType::F32, f32},
        {"f32 at 192000 Hz mono", 192000, 1, SF_FORMAT_FLOAT, f32, SampleType::F32, SampleType::F32, f32},
    };
}

}  // namespace

// A 24-bit or float file at an engine rate is read into its own format bit
// for bit: extremes, one LSB, denormals and values above full scale.
TEST(WavFormats, ReaderKeepsEveryBit) {
    QTemporaryDir dir;
    for (const FileCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QStringLiteral("in.wav"));
        ASSERT_TRUE(WriteRawWavSubtype(path, c.rate, c.channels, c.subtype, c.file));
        SoundFileReader reader;
        QString error;
        ASSERT_TRUE(reader.Open(path, &error)) << error.toStdString();
        const std::optional<PcmFormat> own = FileEngineFormat(reader.Info());
        ASSERT_TRUE(own.has_value());
        EXPECT_EQ(*own, PcmFormat::Make(uint32_t(c.rate), c.channels, c.own));
        ASSERT_TRUE(reader.Start(PcmFormat::Make(uint32_t(c.rate), c.channels, c.engine), &error))
            << error.toStdString();
        EXPECT_EQ(ReadOnePass(reader, 6 * 997), c.engineBytes);
        EXPECT_FALSE(reader.Failed());
    }
}

// What the engine holds in each measuring format is written as the file's
// own samples (24 bits in 32 packed, floats as floats), bit for bit.
TEST(WavFormats, WriterKeepsEveryBit) {
    QTemporaryDir dir;
    const std::vector<uint8_t> s24 = Samples24(3001), f32 = SamplesF32(3002);
    std::vector<uint8_t> s32 = f32;  // any bytes are 32-bit integers
    struct Case {
        SampleType sample;
        int channels, subtype;
        std::vector<uint8_t> engine, file;
    };
    const Case cases[] = {
        {SampleType::S24, 1, SF_FORMAT_PCM_24, s24, s24},
        {SampleType::S24In32, 1, SF_FORMAT_PCM_24, Widen24(s24), s24},
        {SampleType::S32, 2, SF_FORMAT_PCM_32, s32, s32},
        {SampleType::F32, 2, SF_FORMAT_FLOAT, f32, f32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(SampleName(c.sample).toStdString());
        const QString path = dir.filePath(QStringLiteral("out.wav"));
        const PcmFormat format = PcmFormat::Make(96000, c.channels, c.sample);
        WavFileWriter writer;
        QString error;
        ASSERT_TRUE(writer.Open(path, format, &error)) << error.toStdString();
        // In pieces of whole frames that do not fall on the writer's own.
        const size_t piece = size_t(format.blockAlign) * 701;
        for (size_t at = 0; at < c.engine.size(); at += piece) {
            ASSERT_TRUE(writer.Write(c.engine.data() + at, std::min(piece, c.engine.size() - at)));
        }
        ASSERT_TRUE(writer.Commit(&error)) << error.toStdString();
        const RawWav out = ReadRawWav(path);
        ASSERT_TRUE(out.ok);
        EXPECT_EQ(out.info.format, SF_FORMAT_WAV | c.subtype);
        EXPECT_EQ(out.info.samplerate, 96000);
        EXPECT_EQ(out.bytes.size(), c.file.size());
        EXPECT_EQ(out.bytes, c.file);
    }
}

// A float file through the engine at 48000 Hz stereo (file input, file
// monitor) comes out of it bit for bit after the monitor's leading silence.
TEST(WavFormats, EngineFileToFileKeepsEveryBit) {
    QTemporaryDir dir;
    for (const FileCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        const QString in = dir.filePath(QStringLiteral("in.wav")), out = dir.filePath(QStringLiteral("out.wav"));
        ASSERT_TRUE(WriteRawWavSubtype(in, c.rate, c.channels, c.subtype, c.file));
        WavSound::Tuning tuning;
        tuning.ownClock = false;
        tuning.commitOutputOnRelease = false;
        auto sound = std::make_shared<WavSound>(in, out, nullptr, tuning);
        auto engine = std::make_shared<DuplexEngine>(sound);
        ASSERT_TRUE(engine->NotifyEvent().Create());
        const PcmFormat format = PcmFormat::Make(uint32_t(c.rate), c.channels, c.engine);
        ASSERT_EQ(engine->InitSoundDevices(), S_OK32) << engine->ErrorText().toStdString();
        ASSERT_EQ(engine->ApplySoundFormat(format), S_OK32) << engine->ErrorText().toStdString();
        EXPECT_EQ(engine->BlockBytes(), format.avgBytesPerSec / 8);  // an eighth of a second, as classic blocks
        ASSERT_EQ(engine->CreateOutputBuffers(), S_OK32) << engine->ErrorText().toStdString();
        sound->Tick(0);
        ASSERT_EQ(engine->StartStreams(), S_OK32) << engine->ErrorText().toStdString();
        for (int64_t ms = 10; ms <= 1500; ms += 10) {
            sound->Tick(ms * 1000);
            if (engine->NotifyEvent().Take()) ASSERT_EQ(engine->TransferBlock(), S_OK32);
        }
        engine->ReleaseSoundDevices();
        QString error;
        ASSERT_TRUE(sound->CommitOutput(&error)) << error.toStdString();

        const RawWav written = ReadRawWav(out);
        ASSERT_TRUE(written.ok);
        EXPECT_EQ(written.info.samplerate, c.rate);
        EXPECT_EQ(written.info.format, SF_FORMAT_WAV | c.subtype);
        size_t start = 0;
        while (start < written.bytes.size() && written.bytes[start] == 0) ++start;
        start -= start % size_t(format.channels * (c.subtype == SF_FORMAT_FLOAT ? 4 : 3));
        const size_t heard = written.bytes.size() - start;
        ASSERT_GT(heard, c.file.size());
        for (size_t i = 0; i < heard; ++i)
            ASSERT_EQ(written.bytes[start + i], c.file[i % c.file.size()]) << "byte " << i;
    }
}
