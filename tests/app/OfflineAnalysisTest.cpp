// --analyze: whole files offline. Files are made here with libsndfile, the
// outputs read back: the spectrogram's pixels, the loudness figures against
// their closed forms, the levels file's rows; wrong command lines and
// outputs that cannot be written.
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

#include "app/OfflineAnalysis.h"
#include "app/ScriptedRun.h"
#include "frequency/Spectrogram.h"
#include "../audio/SoundFiles.h"

namespace {

// A 16-bit WAV of `seconds` with samples f(channel, frame).
void WriteWav(const QString& path, int rate, int channels, double seconds,
              const std::function<double(int, int64_t)>& f) {
    SNDFILE* sf = sndtest::CreateWav(path, rate, channels, SF_FORMAT_PCM_16);
    ASSERT_NE(sf, nullptr);
    // The frame count is rounded to the nearest whole frame: 20 s at 48000 Hz gives 960000 frames,
    // written in blocks of 4096.
    const int64_t frames = int64_t(std::llround(seconds * rate));
    // One block of interleaved samples: channel c of frame i sits at index i * channels + c.
    std::vector<double> buf(size_t(channels) * 4096);
    for (int64_t first = 0; first < frames; first += 4096) {
        // The last block is shorter: 960000 frames make 234 full blocks (958464 frames) and a
        // final block of 1536.
        const int64_t n = std::min<int64_t>(4096, frames - first);
        for (int64_t i = 0; i < n; ++i)
            for (int c = 0; c < channels; ++c) buf[size_t(i * channels + c)] = f(c, first + i);
        // sf_writef_double counts frames, not samples, so n is passed as it stands whatever the
        // channel count.
        sf_writef_double(sf, buf.data(), n);
    }
    // Closing lets libsndfile finish the header, so the file reads back with its full length.
    sf_close(sf);
}

// If the file cannot be opened, a non-fatal failure is recorded, and the empty read parses to an
// empty object, whose lookups then read as 0 or null.
QJsonObject ReadJson(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return QJsonDocument::fromJson(f.readAll()).object();
}

// A rejected command line records the parser's message but still returns the options as far as
// they were filled, so the test goes on.
OfflineOptions Parse(std::initializer_list<QString> args) {
    OfflineOptions o;
    QString error;
    EXPECT_TRUE(ParseOfflineOptions(QStringList(args), o, &error)) << error.toStdString();
    return o;
}

// Rec. 709 luma weights turn each colour-mapped pixel into one brightness to compare.
double Luma(QRgb c) { return 0.2126 * qRed(c) + 0.7152 * qGreen(c) + 0.0722 * qBlue(c); }

// The brightest row of each plot column of a spectrogram image.
std::vector<int> BrightestRows(const QImage& image, const SpectrogramLayout& l) {
    std::vector<int> rows;
    for (int x = 0; x < l.plotWidth; ++x) {
        int best = 0;
        for (int y = 1; y < l.plotHeight; ++y)
            if (Luma(image.pixel(l.plotLeft + x, l.plotTop + y)) > Luma(image.pixel(l.plotLeft + x, l.plotTop + best)))
                best = y;
        rows.push_back(best);
    }
    return rows;
}

}  // namespace

TEST(OfflineAnalysis, CommandLinesAndTheirMistakes) {
    ScriptedOptions s;
    QString error;
    // The size is accepted both as "--spectrogram-size=640x320" and as a separate value; "-10,90"
    // splits into a top of -10 dB and a range of 90 dB.
    ASSERT_TRUE(ParseScriptedOptions({"--analyze", "a.wav", "--spectrogram-png", "s.png", "--fft", "4096",
                                      "--spectrogram-size=640x320", "--spectrogram-range", "-10,90",
                                      "--spectrogram-axis", "log", "--window", "blackman-harris"},
                                     s, &error))
        << error.toStdString();
    EXPECT_TRUE(s.scripted && s.analyzeFile);
    EXPECT_EQ(s.offline.inputFile, "a.wav");
    EXPECT_EQ(s.offline.spectrum.size, 4096);
    EXPECT_EQ(s.offline.width, 640);
    EXPECT_EQ(s.offline.height, 320);
    EXPECT_EQ(s.offline.topDb, -10);
    EXPECT_EQ(s.offline.rangeDb, 90);
    EXPECT_TRUE(s.offline.logAxis);
    EXPECT_EQ(s.offline.spectrum.window, frequency::WindowKind::BlackmanHarris);

    // Each case pairs a command line with a fragment that its error text must contain.
    struct Bad { QStringList args; const char* says; } bad[] = {
        {{"--analyze", "a.wav"}, "needs an output"},
        {{"--analyze", "a.wav", "--measure", "m.json", "--run", "2"}, "--run cannot be used with --analyze"},
        {{"--analyze", "a.wav", "--measure", "m.json", "--fft", "1000"}, "power of two"},
        {{"--analyze", "a.wav", "--levels-csv", "l.csv", "--spectrogram-size", "10x600"}, "WIDTHxHEIGHT"},
        {{"--analyze", "a.wav", "--measure", "m.json", "--spectrogram-range", "0"}, "TOP,RANGE"},
        {{"--analyze", "a.wav", "--measure", "m.json", "--spectrogram-axis", "mel"}, "linear or log"},
        {{"--analyze", "a.wav", "--measure", "a.wav"}, "would overwrite"},
        {{"--analyze", "a.wav", "--measure", "x", "--levels-csv", "x"}, "named twice"},
        {{"--analyze", "a.wav", "--measure", "m.json", "--measure", "n.json"}, "given twice"},
        {{"--analyze", "--measure", "m.json"}, "--analyze needs a value"},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.args.join(' ').toStdString());
        OfflineOptions o;
        EXPECT_FALSE(ParseOfflineOptions(b.args, o, &error));
        EXPECT_TRUE(error.contains(QLatin1String(b.says))) << error.toStdString();
    }
}

TEST(OfflineAnalysis, ToneAndLinearSweepDrawTheirLinesInThePng) {
    QTemporaryDir dir;
    const double rate = 48000;
    // A 4 s mono 3 kHz tone at half scale should draw one horizontal line on both axes.
    WriteWav(dir.filePath("tone.wav"), int(rate), 1, 4.0,
             [](int, int64_t i) { return 0.5 * std::sin(2 * std::numbers::pi * 3000 * double(i) / 48000); });
    // 500 Hz to 20.5 kHz in 8 s.
    WriteWav(dir.filePath("sweep.wav"), int(rate), 2, 8.0, [](int, int64_t i) {
        // The phase is 2π(500t + 1250t²), so the frequency is 500 + 2500t Hz: 500 Hz at the start
        // and 20.5 kHz at 8 s.
        const double t = double(i) / 48000;
        return 0.5 * std::sin(2 * std::numbers::pi * (500 * t + 0.5 * 2500 * t * t));
    });
    for (const char* axis : {"linear", "log"}) {
        SCOPED_TRACE(axis);
        OfflineOptions o = Parse({"--analyze", dir.filePath("tone.wav"), "--spectrogram-png", dir.filePath("t.png"),
                                  "--spectrogram-size", "400x300", "--spectrogram-axis", axis});
        ASSERT_EQ(RunOfflineAnalysis(o), 0);
        const QImage image(dir.filePath("t.png"));
        const SpectrogramLayout l = SpectrogramLayoutFor(400, 300);
        ASSERT_EQ(image.size(), QSize(l.imageWidth, l.imageHeight));
        frequency::SpectrogramRows rows;
        // The expected row comes from a reference row mapping with an FFT of 2048, since no --fft
        // is given, and 300 rows, matching the plot height; the log axis starts at 20 Hz.
        rows.Configure({.rate = rate, .fftSize = 2048, .loHz = o.logAxis ? 20.0 : 0.0, .hiHz = rate / 2,
                        .logarithmic = o.logAxis},
                       300);
        const double want = rows.HzToRow(3000);
        // In every plot column the brightest row must lie within one row of the tone's row.
        for (int row : BrightestRows(image, l)) ASSERT_NEAR(row, want, 1.0);
    }
    OfflineOptions o = Parse({"--analyze", dir.filePath("sweep.wav"), "--spectrogram-png", dir.filePath("s.png"),
                              "--spectrogram-size", "320x400"});
    ASSERT_EQ(RunOfflineAnalysis(o), 0);
    const QImage image(dir.filePath("s.png"));
    const SpectrogramLayout l = SpectrogramLayoutFor(320, 400);
    const auto line = BrightestRows(image, l);
    // Column x covers [x, x + 1) / 320 of the 8 s; the sweep at its middle
    // is 500 + 2500 t Hz, row 400 - f / 60 (60 Hz per row, top row = 24 kHz).
    for (int x = 2; x < l.plotWidth - 2; ++x) {
        // t is taken at the column's centre: column 160 gives 160.5 / 320 * 8 = 4.0125 s.
        const double t = (x + 0.5) / 320 * 8;
        // For column 160: f = 500 + 2500 * 4.0125 = 10531.25 Hz, which is 175.52 rows of 60 Hz, so
        // row 400 - 175.52 - 0.5 = 223.98; the 0.5 moves the value to the middle of a row.
        const double row = 400 - (500 + 2500 * t) / 60 - 0.5;
        EXPECT_NEAR(line[size_t(x)], row, 1.5) << x;
    }
}

TEST(OfflineAnalysis, LoudnessAndPeaksFollowTheirClosedForms) {
    QTemporaryDir dir;
    // A 1 kHz sine peaking at -23 dBFS in both channels is expected to read -23 LUFS integrated
    // and 0 LU of range, since its level never changes.
    const double a23 = std::pow(10.0, -23.0 / 20);
    WriteWav(dir.filePath("k.wav"), 48000, 2, 20.0,
             [&](int, int64_t i) { return a23 * std::sin(2 * std::numbers::pi * 1000 * double(i) / 48000); });
    // A quarter of the rate at 45 degrees: the samples at 0.707 of 0.5.
    WriteWav(dir.filePath("q.wav"), 48000, 1, 2.0,
             [](int, int64_t i) { return 0.5 * std::sin(std::numbers::pi / 2 * double(i) + std::numbers::pi / 4); });
    OfflineOptions o = Parse({"--analyze", dir.filePath("k.wav"), "--measure", dir.filePath("k.json"),
                              "--levels-csv", dir.filePath("k.csv")});
    ASSERT_EQ(RunOfflineAnalysis(o), 0);
    const QJsonObject k = ReadJson(dir.filePath("k.json"));
    const QJsonObject loud = k["loudness"].toObject();
    EXPECT_NEAR(loud["integrated_lufs"].toDouble(), -23.0, 0.1);
    EXPECT_NEAR(loud["range_lu"].toDouble(), 0.0, 0.1);
    EXPECT_NEAR(loud["true_peak_dbtp"].toDouble(), -23.0, 0.05);
    ASSERT_EQ(loud["channels"].toArray().size(), 2);
    EXPECT_NEAR(loud["channels"].toArray()[1].toObject()["sample_peak_dbfs"].toDouble(), -23.0, 0.05);
    // The RMS figure is expected at -23 for a sine whose peak is -23 dBFS, so it reads a sine at
    // its peak level.
    EXPECT_NEAR(k["left"].toObject()["rms_dbfs"].toDouble(), -23.0, 0.01);
    EXPECT_NEAR(k["right"].toObject()["fundamental_hz"].toDouble(), 1000.0, 1.0);

    // The levels: a row per 100 ms, momentary and short-term of each
    // channel alone 3 dB under the programme once their windows are full.
    QFile csv(dir.filePath("k.csv"));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = csv.readAll().trimmed().split('\n');
    // 20 s with one row per 100 ms gives 200 data rows after the header.
    ASSERT_EQ(lines.size(), 1 + 200);
    EXPECT_EQ(lines[0], "time_s,left_peak_dbfs,left_rms_dbfs,left_momentary_lufs,left_short_term_lufs,"
                        "right_peak_dbfs,right_rms_dbfs,right_momentary_lufs,right_short_term_lufs");
    const QList<QByteArray> last = lines.back().split(',');
    ASSERT_EQ(last.size(), 9);
    EXPECT_EQ(last[0], "20.0");
    EXPECT_NEAR(last[1].toDouble(), -23.0, 0.01);
    EXPECT_NEAR(last[2].toDouble(), -23.0, 0.01);
    // One channel alone carries half the programme's power: 10 log10(0.5) = -3.01, so -26 instead
    // of -23.
    EXPECT_NEAR(last[3].toDouble(), -26.0, 0.1);
    EXPECT_NEAR(last[8].toDouble(), -26.0, 0.1);
    // Data row 10 is stamped 1.0 s, so the first row is stamped 0.1 s, at the end of its window.
    EXPECT_EQ(lines[10].split(',')[0], "1.0");

    o = Parse({"--analyze", dir.filePath("q.wav"), "--measure", dir.filePath("q.json")});
    ASSERT_EQ(RunOfflineAnalysis(o), 0);
    const QJsonObject q = ReadJson(dir.filePath("q.json"));
    // The samples of q.wav alternate around ±0.354, while the wave between them peaks at 0.5; the
    // true peak should find about -6.02 dBTP.
    EXPECT_NEAR(q["loudness"].toObject()["true_peak_dbtp"].toDouble(), 20 * std::log10(0.5), 0.2);
    // The sample peak sees only 0.354, that is 20 log10(0.5) - 3.01 ≈ -9.03 dBFS.
    EXPECT_NEAR(q["left"].toObject()["sample_peak_dbfs"].toDouble(), 20 * std::log10(0.5) - 3.01, 0.01);
    // A mono input leaves the right channel's object null.
    EXPECT_TRUE(q["right"].isNull());
}

TEST(OfflineAnalysis, OutputsAreWrittenTogetherOrNotAtAll) {
    QTemporaryDir dir;
    WriteWav(dir.filePath("a.wav"), 44100, 1, 1.0, [](int, int64_t i) { return 0.1 * std::sin(0.1 * double(i)); });
    // The levels go to a folder that does not exist: nothing is written.
    OfflineOptions o = Parse({"--analyze", dir.filePath("a.wav"), "--measure", dir.filePath("m.json"),
                              "--spectrogram-png", dir.filePath("s.png"), "--levels-csv",
                              dir.filePath("missing/l.csv")});
    // The levels output cannot be created, so the run exits with 1, and neither of the other two
    // outputs is left behind, although their folder exists.
    EXPECT_EQ(RunOfflineAnalysis(o), 1);
    EXPECT_FALSE(QFile::exists(dir.filePath("m.json")));
    EXPECT_FALSE(QFile::exists(dir.filePath("s.png")));
    // An input that is not a sound file, and one that is a folder.
    QFile text(dir.filePath("t.wav"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not sound");
    text.close();
    // The three inputs are a text file named .wav, a folder and a file that does not exist; each
    // must fail with 1 and leave no measure file.
    for (const QString& in : {dir.filePath("t.wav"), dir.path(), dir.filePath("none.wav")}) {
        o = Parse({"--analyze", in, "--measure", dir.filePath("m.json")});
        EXPECT_EQ(RunOfflineAnalysis(o), 1) << in.toStdString();
        EXPECT_FALSE(QFile::exists(dir.filePath("m.json")));
    }
}
