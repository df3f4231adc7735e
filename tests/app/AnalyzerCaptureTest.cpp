// Capture files of the analyzer window: a capture saved from a live run
// and opened in another window gives the same measurements JSON as the
// run, holds the history to the last bit in every sample format, brings
// the settings and references along, shows paused until Run, and a
// damaged, cut or foreign file is refused with the held state kept.
#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QTableWidget>
#include <QSettings>
#include <QTemporaryDir>
#include <cmath>
#include <cstring>
#include <random>

#include "analyzer/AnalyzerExport.h"
#include "analyzer/CaptureFile.h"
#include "app/AnalyzerWindow.h"

using namespace analyzer;

namespace {

// A tone with a harmonic and a little noise on the left, another tone on
// the right, as blocks of `format`.
struct Source {
    PcmFormat format;
    // Frames produced so far. Each block continues the waves from here, at time fed / rate, so
    // consecutive blocks join without a jump.
    uint64_t fed = 0;
    // A fixed seed, so every Source built this way draws the same noise sequence.
    std::mt19937 noise{7};

    // Only channel 0 draws noise, because the conditional evaluates one branch, so the generator
    // advances once per frame. The peaks stay under full scale: 0.5 + 0.01 + 0.001 = 0.511 on the
    // left, 0.25 on the right.
    double Value(int c, uint64_t i) {
        const double t = double(i) / format.rate;
        std::uniform_real_distribution<double> n(-1e-3, 1e-3);
        return c == 0 ? 0.5 * std::sin(2 * M_PI * 997 * t) + 0.01 * std::sin(2 * M_PI * 1994 * t) + n(noise)
                      : 0.25 * std::sin(2 * M_PI * 3001.5 * t);
    }
    // Interleaves the channels of each frame and advances fed per frame. Integer formats are
    // written low byte first.
    std::vector<uint8_t> Block(size_t frames) {
        std::vector<uint8_t> out;
        for (size_t f = 0; f < frames; ++f, ++fed)
            for (int c = 0; c < format.channels; ++c) {
                const double v = Value(c, fed);
                switch (format.sample) {
                // Offset binary: the value scaled by 128, rounded, clamped to -128 ... 127, then
                // raised by 128. For example, 0.5 gives 64 + 128 = 192.
                case SampleType::U8: out.push_back(uint8_t(std::clamp(std::lround(v * 128), -128L, 127L) + 128)); break;
                case SampleType::S16: {
                    // Scaled by 32768 and cast through int16_t to keep the two's complement bits.
                    // For example, 0.5 gives 16384, written as 0x00 then 0x40.
                    const auto u = uint16_t(int16_t(std::lround(v * 32768)));
                    out.insert(out.end(), {uint8_t(u), uint8_t(u >> 8)});
                    break;
                }
                case SampleType::S24: {
                    // Scaled by 2^23, and the low three bytes of the 32-bit two's complement are
                    // kept. This fits because every value stays within -1 ... 1.
                    const auto u = uint32_t(int32_t(std::lround(v * 8388608)));
                    out.insert(out.end(), {uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16)});
                    break;
                }
                // The float's bytes are copied as they lie in memory.
                default: {  // F32, a value between the 24-bit steps
                    const float x = float(v) + 1e-9f;
                    uint8_t b[4];
                    std::memcpy(b, &x, 4);
                    out.insert(out.end(), b, b + 4);
                }
                }
            }
        return out;
    }
};

// The temporary directory holds the settings files, captures and references of one test.
struct AnalyzerCaptureTest : ::testing::Test {
    QTemporaryDir dir;

    // Each window gets its own INI file, so the live and the opened window keep their settings
    // apart.
    std::unique_ptr<AnalyzerWindow> Open(AnalyzerModel& model, const char* settings) {
        return std::make_unique<AnalyzerWindow>(
            model, std::make_unique<QSettings>(dir.filePath(QString::fromLatin1(settings)), QSettings::IniFormat));
    }
    // Feeds blocks of rate / 20 frames (50 ms), ticking the window after each, for about seconds /
    // 0.05 blocks. At 22050 Hz the integer division gives 1102 frames a block.
    static void Run(AnalyzerModel& model, AnalyzerWindow& w, Source& s, double seconds) {
        const size_t block = s.format.rate / 20;
        for (double t = 0; t < seconds; t += 0.05) {
            const auto bytes = s.Block(block);
            model.OnBlock(bytes.data(), uint32_t(bytes.size()), s.format);
            w.Tick();
        }
    }
    // Every held sample of both histories has the same bits.
    static void ExpectSameHistory(const timedomain::SampleHistory& a, const timedomain::SampleHistory& b) {
        // Shape and range must match first, so the same frame index names the same sample in both.
        ASSERT_EQ(a.Rate(), b.Rate());
        ASSERT_EQ(a.Channels(), b.Channels());
        ASSERT_EQ(a.Bits(), b.Bits());
        ASSERT_EQ(a.Total(), b.Total());
        ASSERT_EQ(a.Oldest(), b.Oldest());
        for (int c = 0; c < a.Channels(); ++c)
            for (uint64_t f = a.Oldest(); f < a.Total(); ++f) {
                // Bits are compared with memcmp rather than ==, which would count +0 and -0 as
                // equal and a NaN as unequal to itself.
                const float x = a.At(c, f), y = b.At(c, f);
                ASSERT_EQ(std::memcmp(&x, &y, 4), 0) << "channel " << c << " frame " << f;
            }
    }
};

}  // namespace

TEST_F(AnalyzerCaptureTest, ACaptureOpenedGivesTheLiveRunsMeasurementsAndHistoryToTheLastBit) {
    const PcmFormat formats[] = {PcmFormat::Make(44100, 2, SampleType::S16), PcmFormat::Make(48000, 2, SampleType::S24),
                                 PcmFormat::Make(96000, 2, SampleType::F32), PcmFormat::Make(22050, 1, 8)};
    for (const PcmFormat& format : formats) {
        SCOPED_TRACE(format.Describe().toStdString());
        AnalyzerModel live;
        live.SetSpectrumFollowsBlocks(true);  // as a scripted run measures
        auto a = Open(live, "live.ini");
        WindowSettings s = a->Settings();
        s.fftSize = 4096;
        s.averaging = 2;  // over N: the saved average, not a new one
        s.averageCount = 4;
        s.math = 1;
        a->ApplySettings(s);
        Source source{format};
        Run(live, *a, source, 1.6);
        // A reference in slot 0 gives the capture something to carry along, checked after opening.
        ASSERT_TRUE(a->StoreReference(Reference::Kind::Spectrum, 0));
        const QByteArray json = MeasurementsJson(live);
        // A negative THD in the JSON shows the harmonic was measured, so the later comparison
        // covers a real reading.
        ASSERT_TRUE(json.contains("\"thd_db\": -")) << json.constData();
        const QString path = dir.filePath(QStringLiteral("c.vcap"));
        // The same path serves every format in the loop, so the previous capture is removed before
        // saving.
        QFile::remove(path);
        QString error;
        ASSERT_TRUE(a->SaveCapture(path, &error)) << error.toStdString();

        AnalyzerModel opened;
        auto b = Open(opened, "opened.ini");
        ASSERT_TRUE(b->OpenCapture(path, &error)) << error.toStdString();
        // Compared as std::string so a mismatch prints both texts.
        EXPECT_EQ(MeasurementsJson(opened).toStdString(), json.toStdString());
        ExpectSameHistory(live.History(), opened.History());
        EXPECT_EQ(b->Settings().fftSize, 4096);
        EXPECT_EQ(b->Settings().math, 1);
        EXPECT_EQ(b->References().At(0), a->References().At(0));
        EXPECT_TRUE(b->Paused());
        EXPECT_EQ(b->RunStateLabel()->text(), QStringLiteral("Paused"));
        EXPECT_TRUE(opened.HasTrace()) << "the scope shows a trace of the capture";
        // An em dash in the table is taken as the sign of no reading, so each channel must show a
        // value.
        for (int c = 0; c < format.channels; ++c)
            EXPECT_NE(b->Table()->item(0, c)->text(), QStringLiteral("\u2014")) << "the table shows the capture";

        // Held: the stream's blocks pass by until Run; then a new history.
        Source other{format};
        // Blocks fed while paused must leave the measurements exactly as opened.
        Run(opened, *b, other, 0.2);
        EXPECT_EQ(MeasurementsJson(opened), json);
        // After Run the history starts over. After 0.2 s of new blocks it holds fewer frames than
        // the 1.6 s live run.
        b->SetPaused(false);
        Run(opened, *b, other, 0.2);
        EXPECT_LT(opened.History().Total(), live.History().Total());
    }
}

TEST_F(AnalyzerCaptureTest, ADamagedCutOrForeignFileIsRefusedAndTheHeldCaptureKept) {
    AnalyzerModel live;
    live.SetSpectrumFollowsBlocks(true);
    auto a = Open(live, "live.ini");
    Source source{PcmFormat::Make(44100, 2, SampleType::S16)};
    Run(live, *a, source, 0.5);
    const QString path = dir.filePath(QStringLiteral("good.vcap"));
    QString error;
    ASSERT_TRUE(a->SaveCapture(path, &error)) << error.toStdString();
    // The saved reference file serves below as a valid file of another kind.
    ASSERT_TRUE(a->StoreReference(Reference::Kind::Spectrum, 1));
    ASSERT_TRUE(a->SaveReferences(dir.filePath(QStringLiteral("r.vref")), &error));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray good = f.readAll();
    // The length of the file's leading magic text, used to find the version byte.
    const qsizetype magic = qsizetype(std::strlen("VANTOR-CAPTURE\n"));

    AnalyzerModel opened;
    auto b = Open(opened, "opened.ini");
    ASSERT_TRUE(b->OpenCapture(path, &error)) << error.toStdString();
    const QByteArray held = MeasurementsJson(opened);
    const uint64_t total = opened.History().Total();

    struct Case {
        const char* what;
        QByteArray bytes;
        const char* says;
    };
    // cut drops the last 10 bytes, and longer appends one.
    QByteArray flipped = good, version = good, cut = good.left(good.size() - 10), longer = good + "x";
    // Flipping one bit in the middle leaves the length and header intact, so only the checksum can
    // catch it.
    flipped[good.size() / 2] = char(flipped[good.size() / 2] ^ 0x10);
    // Writing 2 at the fourth byte past the magic text makes the file read as version 2, as the
    // expected message shows.
    version[magic + 3] = 2;
    QFile ref(dir.filePath(QStringLiteral("r.vref")));
    ASSERT_TRUE(ref.open(QIODevice::ReadOnly));
    const Case cases[] = {
        {"a byte changed", flipped, "is damaged (its checksum does not match)"},
        {"another version", version, "is of format version 2; this program reads version 1"},
        {"cut short", cut, "is cut short or has bytes added"},
        {"a byte added", longer, "is cut short or has bytes added"},
        {"a reference file", ref.readAll(), "not a capture file"},
        {"empty", QByteArray(), "not a capture file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case writes the same path afresh, so no bytes remain from the previous case.
        const QString bad = dir.filePath(QStringLiteral("bad.vcap"));
        QFile::remove(bad);
        QFile out(bad);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(c.bytes);
        out.close();
        // Cleared so that the message checked comes from this call alone.
        error.clear();
        EXPECT_FALSE(b->OpenCapture(bad, &error));
        EXPECT_TRUE(error.contains(QLatin1String(c.says))) << error.toStdString();
        // A refused file must not disturb the capture already held: its measurements, history and
        // paused state.
        EXPECT_EQ(MeasurementsJson(opened), held);
        EXPECT_EQ(opened.History().Total(), total);
        EXPECT_TRUE(b->Paused());
    }
    // A directory path is refused with its own message.
    EXPECT_FALSE(b->OpenCapture(dir.path(), &error)) << "a folder";
    EXPECT_TRUE(error.contains(QLatin1String("not a regular file"))) << error.toStdString();
}
