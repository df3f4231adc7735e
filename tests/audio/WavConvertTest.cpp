#include <QFile>
#include <QTemporaryDir>
#include <sys/stat.h>
#include <limits>
#include <thread>
#include <unistd.h>
#include <gtest/gtest.h>

#include "audio/WavConvert.h"
#include "SoundFiles.h"

using namespace sndtest;

namespace {

class WavConvert : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString Path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

    // A file opened for reading: what its header tells, and its path.
    struct Opened : SoundFileInfo {
        QString path;
    };
    Opened Read(const QString& path) {
        SoundFileReader reader;
        QString error;
        EXPECT_TRUE(reader.Open(path, &error)) << error.toStdString();
        Opened opened;
        static_cast<SoundFileInfo&>(opened) = reader.Info();
        opened.path = path;
        return opened;
    }
    // One pass over the file, converted into `format`, read in odd-sized
    // pieces so that nothing depends on where the reader's pieces end.
    std::vector<uint8_t> Convert(const Opened& sound, const PcmFormat& format) {
        SoundFileReader reader;
        QString error;
        EXPECT_TRUE(reader.Open(sound.path, &error)) << error.toStdString();
        EXPECT_TRUE(reader.Start(format, &error)) << error.toStdString();
        std::vector<uint8_t> out;
        std::vector<uint8_t> piece(size_t(format.blockAlign) * 997);
        for (;;) {
            const size_t got = reader.ReadPass(piece.data(), piece.size());
            out.insert(out.end(), piece.begin(), piece.begin() + std::ptrdiff_t(got));
            if (got < piece.size()) break;
        }
        EXPECT_EQ(reader.PassBytes(), out.size());
        return out;
    }
};

}  // namespace

// A tone keeps its frequency and amplitude through every kind of conversion
// at once: rate, width and channel count.
TEST_F(WavConvert, ToneKeepsFrequencyAndAmplitude) {
    struct Case {
        const char* name;
        int fileRate, fileChannels, subtype;
        double hz, amplitude;
        PcmFormat to;
        double expectedAmplitude;  // in the format's sample units
    };
    const Case cases[] = {
        {"1 kHz, 48 kHz float mono -> 11025 Hz u8 mono", 48000, 1, SF_FORMAT_FLOAT, 1000, 0.5,
         PcmFormat::Make(11025, 1, 8), 64.0},
        {"440 Hz, 22050 Hz 16-bit stereo -> 44100 Hz 16-bit stereo", 22050, 2, SF_FORMAT_PCM_16, 440,
         0.25, PcmFormat::Make(44100, 2, 16), 8192.0},
        {"3 kHz, 44100 Hz 16-bit mono -> 22050 Hz 16-bit stereo", 44100, 1, SF_FORMAT_PCM_16, 3000,
         0.3, PcmFormat::Make(22050, 2, 16), 9830.4},
        {"200 Hz, 11025 Hz u8 stereo -> 44100 Hz 16-bit mono", 11025, 2, SF_FORMAT_PCM_U8, 200, 0.75,
         PcmFormat::Make(44100, 1, 16), 24576.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = Path("tone.wav");
        ASSERT_TRUE(WriteWav(path, c.fileRate, c.fileChannels, c.subtype,
                             Sine(c.hz, c.amplitude, c.fileRate, 1.0, c.fileChannels)));
        const Opened sound = Read(path);
        const std::vector<uint8_t> out = Convert(sound, c.to);

        // One second at the new rate, give or take the resampler's edges.
        const size_t frames = out.size() / c.to.blockAlign;
        EXPECT_NEAR(double(frames), double(c.to.rate), 16.0);
        for (int ch = 0; ch < c.to.channels; ++ch) {
            const auto x = Samples(out, c.to.channels, c.to.bits, ch);
            // The middle 0.8 s, away from the resampler's start and end.
            const size_t from = frames / 10, to = frames - frames / 10;
            EXPECT_NEAR(FrequencyOf(x, int(c.to.rate), from, to), c.hz, c.hz * 0.002);
            EXPECT_NEAR(AmplitudeAt(x, c.hz, int(c.to.rate), from, to), c.expectedAmplitude,
                        c.expectedAmplitude * 0.02 + 1.0);
            // No other tone: half the frequency carries (next to) nothing.
            EXPECT_LT(AmplitudeAt(x, c.hz / 2, int(c.to.rate), from, to), c.expectedAmplitude * 0.02 + 1.0);
        }
    }
}

// A file already in one of the twelve formats passes through bit for bit.
TEST_F(WavConvert, FileInTheEngineFormatPassesUnchanged) {
    const PcmFormat formats[] = {PcmFormat::Make(11025, 1, 8), PcmFormat::Make(22050, 2, 8),
                                 PcmFormat::Make(44100, 1, 16), PcmFormat::Make(22050, 2, 16)};
    for (const PcmFormat& f : formats) {
        SCOPED_TRACE(testing::Message() << f.rate << "/" << f.bits << "/" << f.channels);
        std::vector<uint8_t> raw(size_t(f.blockAlign) * 3001);
        for (size_t i = 0; i < raw.size(); ++i) raw[i] = uint8_t(i * 37 + i / 5);
        const QString path = Path("same.wav");
        ASSERT_TRUE(WriteRawWav(path, int(f.rate), f.channels, f.bits, raw));
        const Opened sound = Read(path);
        ASSERT_TRUE(OwnFormat(sound).has_value());
        EXPECT_EQ(*OwnFormat(sound), f);
        EXPECT_EQ(Convert(sound, f), raw);
    }
}

// Channel and width mapping on constant signals at the same rate.
TEST_F(WavConvert, ChannelsAndWidthMapAsDocumented) {
    struct Case {
        const char* name;
        int channels;
        std::vector<float> frame;  // one input frame, repeated
        PcmFormat to;
        std::vector<double> expected;  // one output frame in sample units
    };
    const Case cases[] = {
        {"stereo to mono is the mean", 2, {0.5f, -0.25f}, PcmFormat::Make(22050, 1, 16), {4096}},
        {"mono to stereo feeds both", 1, {-0.5f}, PcmFormat::Make(22050, 2, 16), {-16384, -16384}},
        {"four channels to mono is the mean", 4, {0.5f, 0.25f, -0.25f, 0.5f}, PcmFormat::Make(22050, 1, 16), {8192}},
        {"four channels to stereo keeps the first two", 4, {0.5f, 0.25f, -1.0f, 1.0f},
         PcmFormat::Make(22050, 2, 8), {64, 32}},
        {"16-bit full scale clips", 2, {1.0f, -1.0f}, PcmFormat::Make(22050, 2, 16), {32767, -32768}},
        {"8-bit full scale clips", 2, {1.0f, -1.0f}, PcmFormat::Make(22050, 2, 8), {127, -128}},
        {"8 bits round half away from zero", 1, {float(2.5 / 128)}, PcmFormat::Make(22050, 1, 8), {3}},
        {"8 bits round half away from zero, negative", 1, {float(-2.5 / 128)}, PcmFormat::Make(22050, 1, 8), {-3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> samples;
        for (int i = 0; i < 100; ++i) samples.insert(samples.end(), c.frame.begin(), c.frame.end());
        const QString path = Path("const.wav");
        ASSERT_TRUE(WriteWav(path, 22050, c.channels, SF_FORMAT_FLOAT, samples));
        const std::vector<uint8_t> out = Convert(Read(path), c.to);
        ASSERT_EQ(out.size(), size_t(100) * c.to.blockAlign);
        for (int ch = 0; ch < c.to.channels; ++ch)
            EXPECT_EQ(Samples(out, c.to.channels, c.to.bits, ch)[50], c.expected[size_t(ch)]) << "channel " << ch;
    }
}

// Which format a file is shown in when no format was chosen.
TEST_F(WavConvert, OwnAndClosestFormat) {
    struct Case {
        int rate, channels, subtype;
        bool ownExists;
        PcmFormat closest;
    };
    const Case cases[] = {
        {44100, 2, SF_FORMAT_PCM_16, true, PcmFormat::Make(44100, 2, 16)},
        {11025, 1, SF_FORMAT_PCM_U8, true, PcmFormat::Make(11025, 1, 8)},
        {22050, 2, SF_FORMAT_PCM_U8, true, PcmFormat::Make(22050, 2, 8)},
        {48000, 2, SF_FORMAT_PCM_16, false, PcmFormat::Make(44100, 2, 16)},
        {22050, 1, SF_FORMAT_FLOAT, false, PcmFormat::Make(22050, 1, 16)},
        {22050, 1, SF_FORMAT_PCM_24, false, PcmFormat::Make(22050, 1, 16)},
        {8000, 1, SF_FORMAT_PCM_U8, false, PcmFormat::Make(11025, 1, 8)},
        {32000, 3, SF_FORMAT_PCM_16, false, PcmFormat::Make(22050, 2, 16)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.channels << " ch, subtype " << c.subtype);
        const QString path = Path("fmt.wav");
        ASSERT_TRUE(WriteWav(path, c.rate, c.channels, c.subtype, std::vector<float>(size_t(c.channels) * 10, 0.f)));
        const Opened sound = Read(path);
        EXPECT_EQ(OwnFormat(sound).has_value(), c.ownExists);
        if (c.ownExists) {
            EXPECT_EQ(*OwnFormat(sound), c.closest);
        }
        EXPECT_EQ(ClosestFormat(sound), c.closest);
    }
}

TEST_F(WavConvert, UnreadableFilesAreRefusedWithAReason) {
    QFile text(Path("notes.wav"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("these are not samples\n");
    text.close();
    ASSERT_TRUE(WriteWav(Path("empty.wav"), 22050, 1, SF_FORMAT_PCM_16, {}));

    struct Case {
        QString path;
        QString reasonContains;
    };
    const Case cases[] = {
        {Path("missing.wav"), QStringLiteral("No such file")},
        {Path("notes.wav"), QString()},
        {Path("empty.wav"), QStringLiteral("holds no sound")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        SoundFileReader reader;
        QString error;
        EXPECT_FALSE(reader.Open(c.path, &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_TRUE(error.contains(c.reasonContains)) << error.toStdString();
    }
}

namespace {

// Writes `samples` (mono floats) in a major format such as SF_FORMAT_FLAC.
bool WriteSound(const QString& path, int major, int subtype, int rate, const std::vector<float>& samples) {
    SNDFILE* f = sndtest::CreateWav(path, rate, 1, subtype, major);
    if (!f) return false;
    const sf_count_t frames = sf_count_t(samples.size());
    const bool ok = sf_writef_float(f, samples.data(), frames) == frames;
    return sf_close(f) == 0 && ok;
}

// Clears the total sample count in a FLAC file's stream information: a
// legal "length unknown", as streamed encoders write it.
bool MakeFlacLengthUnknown(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite)) return false;
    QByteArray head = f.read(42);
    // "fLaC", a 4-byte block header, then STREAMINFO: the 36-bit count
    // ends the 8 bytes from offset 10.
    if (head.size() < 42 || !head.startsWith("fLaC") || (head[4] & 0x7f) != 0) return false;
    char* info = head.data() + 8;
    info[13] = char(info[13] & 0xf0);
    for (int i = 14; i < 18; ++i) info[i] = 0;
    return f.seek(0) && f.write(head) == head.size();
}

}  // namespace

// Streams whose length is not known (a FLAC file that does not say, a file
// coming through a pipe) are read to their end, and then loop like files.
TEST_F(WavConvert, StreamsOfUnknownLengthAreReadToTheirEndAndLoop) {
    struct Case {
        const char* name;
        int major, subtype;
        bool lengthUnknown;  // the FLAC header's count cleared
        bool throughPipe;
        bool lossless;
    };
    const Case cases[] = {
        {"FLAC whose length is unknown", SF_FORMAT_FLAC, SF_FORMAT_PCM_16, true, false, true},
        {"Ogg Vorbis through a pipe", SF_FORMAT_OGG, SF_FORMAT_VORBIS, false, true, false},
        {"FLAC whose length is unknown, through a pipe", SF_FORMAT_FLAC, SF_FORMAT_PCM_16, true, true, true},
        {"WAV through a pipe", SF_FORMAT_WAV, SF_FORMAT_PCM_16, false, true, true},
    };
    const PcmFormat format = PcmFormat::Make(22050, 1, 16);
    const std::vector<float> tone = Sine(1000, 0.5, 22050, 1.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = Path("stream.snd");
        QFile::remove(path);
        ASSERT_TRUE(WriteSound(path, c.major, c.subtype, 22050, tone));
        if (c.lengthUnknown) ASSERT_TRUE(MakeFlacLengthUnknown(path));

        // Through a pipe: another thread feeds the file in; the reader opens
        // the pipe by name.
        int fds[2] = {-1, -1};
        std::thread feeder;
        QString name = path;
        if (c.throughPipe) {
            ASSERT_EQ(::pipe(fds), 0);
            name = QStringLiteral("/proc/self/fd/%1").arg(fds[0]);
            feeder = std::thread([&, writeEnd = fds[1]] {
                QFile in(path);
                if (in.open(QIODevice::ReadOnly)) {
                    const QByteArray all = in.readAll();
                    for (qsizetype at = 0; at < all.size();) {
                        const ssize_t n = ::write(writeEnd, all.constData() + at, size_t(all.size() - at));
                        if (n <= 0) break;
                        at += n;
                    }
                }
                ::close(writeEnd);
            });
        }
        SoundFileReader reader;
        QString error;
        const bool opened = reader.Open(name, &error);
        if (feeder.joinable()) feeder.join();
        if (fds[0] >= 0) ::close(fds[0]);
        ASSERT_TRUE(opened) << error.toStdString();
        ASSERT_TRUE(reader.Start(format, &error)) << error.toStdString();

        // One pass: the whole second of tone.
        std::vector<uint8_t> pass(size_t(format.avgBytesPerSec) * 2);
        pass.resize(reader.ReadPass(pass.data(), pass.size()));
        EXPECT_EQ(reader.PassBytes(), pass.size());
        if (c.lossless) {
            EXPECT_EQ(pass.size(), tone.size() * 2);
        } else {
            EXPECT_NEAR(double(pass.size()) / 2, 22050.0, 2048.0);
        }
        const auto x = Samples(pass, 1, 16);
        EXPECT_NEAR(FrequencyOf(x, 22050, x.size() / 10, x.size() * 9 / 10), 1000, 2);

        // Then it loops, also when skipping ahead past several passes.
        std::vector<uint8_t> again(pass.size() + 200);
        reader.Read(again.data(), again.size());
        EXPECT_TRUE(std::equal(pass.begin(), pass.end(), again.begin())) << "the second pass differs";
        EXPECT_TRUE(std::equal(pass.begin(), pass.begin() + 200, again.begin() + std::ptrdiff_t(pass.size())));
        reader.Skip(3 * pass.size() - 200 + 1000);
        std::vector<uint8_t> later(500);
        reader.Read(later.data(), later.size());
        EXPECT_TRUE(std::equal(later.begin(), later.end(), pass.begin() + 1000)) << "skipping lost the place";
    }
}

// A FIFO nobody writes into answers within the wait instead of blocking.
TEST_F(WavConvert, FifoWithoutWriterIsRefusedAfterTheWait) {
    const QString fifo = Path("fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    SoundFileReader reader;
    QString error;
    EXPECT_FALSE(reader.Open(fifo, &error, 200));
    EXPECT_EQ(error.toStdString(), "nothing arrived from the FIFO within 0.2 s");
}

// A file cut short while it is read (to nothing, to its header, to part of a
// frame) ends the reading with a reason instead of looping for ever on a
// pass that gives nothing; with and without rate conversion.
TEST_F(WavConvert, FileCutShortWhileReadFailsTheReader) {
    ASSERT_TRUE(WriteWav(Path("tone.wav"), 22050, 1, SF_FORMAT_PCM_16, Sine(1000, 0.5, 22050, 0.5)));
    const QByteArray original = [&] {
        QFile f(Path("tone.wav"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    ASSERT_GT(original.size(), 1000);
    for (const PcmFormat& format : {PcmFormat::Make(22050, 1, 16), PcmFormat::Make(44100, 2, 16)}) {
        for (const off_t size : {off_t(0), off_t(44), off_t(47)}) {
            SCOPED_TRACE(testing::Message() << format.rate << " Hz, cut to " << size);
            QFile restore(Path("tone.wav"));
            ASSERT_TRUE(restore.open(QIODevice::WriteOnly | QIODevice::Truncate));
            restore.write(original);
            restore.close();
            SoundFileReader reader;
            QString error;
            ASSERT_TRUE(reader.Open(Path("tone.wav"), &error)) << error.toStdString();
            ASSERT_TRUE(reader.Start(format, &error)) << error.toStdString();
            std::vector<uint8_t> out(format.avgBytesPerSec / 10);
            reader.Read(out.data(), out.size());  // the first tenth of a second, then the cut
            EXPECT_FALSE(reader.Failed());
            ASSERT_EQ(::truncate(QFile::encodeName(Path("tone.wav")).constData(), size), 0);
            // More than a pass: the rest of this one, then one of the cut file.
            std::vector<uint8_t> rest(format.avgBytesPerSec * 2, 0x55);
            reader.Read(rest.data(), rest.size());
            EXPECT_TRUE(reader.Failed());
            EXPECT_FALSE(reader.Failure().isEmpty());
            EXPECT_EQ(rest.back(), format.SilenceByte());
            reader.Skip(uint64_t(format.avgBytesPerSec) * 10);  // returns too
        }
    }
}

// Samples beyond full scale are clipped to the nearest full scale however
// large; not-a-number and infinite samples fail the reading, with a reason.
TEST_F(WavConvert, HugeSamplesClipAndNonFiniteOnesFail) {
    const float inf = std::numeric_limits<float>::infinity();
    const PcmFormat formats[] = {PcmFormat::Make(22050, 1, 16), PcmFormat::Make(22050, 1, 8),
                                 PcmFormat::Make(44100, 1, 16)};
    struct Case {
        float value;
        const char* failure;  // nullptr: reads at full scale of the value's sign
    };
    const Case cases[] = {{1e15f, nullptr}, {-1e15f, nullptr}, {3e38f, nullptr}, {inf, "infinite"},
                          {-inf, "infinite"}, {std::nanf(""), "not numbers"}};
    for (const Case& c : cases) {
        for (const PcmFormat& format : formats) {
            SCOPED_TRACE(testing::Message() << c.value << " into " << format.rate << " Hz " << format.bits << "-bit");
            ASSERT_TRUE(WriteWav(Path("f.wav"), 22050, 1, SF_FORMAT_FLOAT, std::vector<float>(4410, c.value)));
            SoundFileReader reader;
            QString error;
            ASSERT_TRUE(reader.Open(Path("f.wav"), &error)) << error.toStdString();
            ASSERT_TRUE(reader.Start(format, &error)) << error.toStdString();
            std::vector<uint8_t> out(format.blockAlign * 2000u);
            reader.Read(out.data(), out.size());
            if (c.failure) {
                EXPECT_TRUE(reader.Failed());
                EXPECT_TRUE(reader.Failure().contains(QLatin1String(c.failure))) << reader.Failure().toStdString();
                continue;
            }
            EXPECT_FALSE(reader.Failed()) << reader.Failure().toStdString();
            // Past the resampler's run-in, every sample sits at the full scale of its sign.
            const std::vector<double> x = Samples(out, 1, format.bits);
            const double full = c.value > 0 ? (format.bits == 8 ? 127 : 32767) : (format.bits == 8 ? -128 : -32768);
            for (size_t i = 200; i < x.size(); ++i) ASSERT_EQ(x[i], full) << "sample " << i;
        }
    }
}

// The library's texts reach users as reasons of this program: one line,
// without its "Error :" prefixes or names of its internals.
TEST_F(WavConvert, LibraryFailuresAreToldInOwnWords) {
    ASSERT_TRUE(WriteWav(Path("t.wav"), 22050, 1, SF_FORMAT_PCM_16, Sine(440, 0.5, 22050, 0.1)));
    QFile f(Path("t.wav"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray wav = f.readAll();
    f.close();
    auto variant = [&](const char* name, int at, QByteArray bytes) {
        QByteArray d = wav;
        d.replace(at, bytes.size(), bytes);
        QFile out(Path(name));
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(d);
        return Path(name);
    };
    const QString paths[] = {
        variant("rate0.wav", 24, QByteArray(4, '\0')),      // no sample rate: "SF_INFO struct incomplete"
        variant("channels0.wav", 22, QByteArray(2, '\0')),  // no channels
        variant("nodata.wav", 36, QByteArray("junk", 4)),   // no data chunk
    };
    for (const QString& path : paths) {
        SCOPED_TRACE(path.toStdString());
        SoundFileReader reader;
        QString error;
        ASSERT_FALSE(reader.Open(path, &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_FALSE(error.contains(QLatin1String("SF_INFO"))) << error.toStdString();
        EXPECT_FALSE(error.contains(QLatin1String("rror :"))) << error.toStdString();
        EXPECT_FALSE(error.contains(QLatin1Char('\n'))) << error.toStdString();
        EXPECT_FALSE(error.endsWith(QLatin1Char('.'))) << error.toStdString();
    }

    // A FLAC file whose second half is zeroed opens, then fails where its
    // frames stop decoding, with the reason and silence after it.
    ASSERT_TRUE(WriteSound(Path("half.flac"), SF_FORMAT_FLAC, SF_FORMAT_PCM_16, 22050, Sine(1000, 0.5, 22050, 2)));
    QFile flac(Path("half.flac"));
    ASSERT_TRUE(flac.open(QIODevice::ReadWrite));
    const qint64 size = flac.size();
    ASSERT_TRUE(flac.seek(size / 2));
    flac.write(QByteArray(int(size - size / 2), '\0'));
    flac.close();
    SoundFileReader reader;
    QString error;
    ASSERT_TRUE(reader.Open(Path("half.flac"), &error)) << error.toStdString();
    const PcmFormat format = PcmFormat::Make(22050, 1, 16);
    ASSERT_TRUE(reader.Start(format, &error)) << error.toStdString();
    std::vector<uint8_t> out(format.avgBytesPerSec * 3);
    reader.Read(out.data(), out.size());
    EXPECT_TRUE(reader.Failed());
    EXPECT_TRUE(reader.Failure().startsWith(QLatin1String("the file could not be decoded"))) << reader.Failure().toStdString();
    EXPECT_FALSE(reader.Failure().contains(QLatin1String("rror :"))) << reader.Failure().toStdString();
    EXPECT_EQ(out.back(), format.SilenceByte());
}
