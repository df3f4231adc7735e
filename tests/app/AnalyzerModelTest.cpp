/*
 * Tests the analyzer model, its JSON and CSV exports, whole-file writing and the script's
 * command-line options, all on synthetic PCM. Feed turns a per-channel sample function into PCM
 * blocks and hands each to AnalyzerModel::OnBlock, as the engine does. UpdateSpectrum then
 * transforms whatever hops have arrived, and Measure, Distortion, MeasurementsJson and SpectrumCsv
 * read the results. Each spectral check therefore runs only after an UpdateSpectrum call. Checks
 * on a channel the stream lacks expect no value rather than zero.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <random>

#include "analyzer/AnalyzerExport.h"
#include "analyzer/AnalyzerModel.h"
#include "app/AnalyzerScript.h"
#include "audio/Engine.h"
#include "audio/VirtualSound.h"
#include "platform/OutputFile.h"
#include "support/SynthSignals.h"

namespace {

// Both the stream's rate and the sine generator's rate, so a tone's frequency in the tests is
// exact in hertz; 5512 frames is 44100 / 8 rounded down.
constexpr double kRate = 44100;

// Feeds `seconds` of `f` in blocks of 5512 frames (an eighth of a second).
void Feed(AnalyzerModel& m, const synth::Fn& f, double seconds, int channels = 2, int bits = 16,
          uint64_t* fed = nullptr) {
    // Resuming from *fed keeps the sample index running across calls, so a continued sine has no
    // phase jump between Feed calls.
    uint64_t first = fed ? *fed : 0;
    const uint64_t end = first + uint64_t(seconds * kRate);
    const PcmFormat format = PcmFormat::Make(uint32_t(kRate), channels, bits);
    // Only whole blocks are fed, so the last one can pass `end`: for 0.5 s, end is 22050 and
    // blocks start at 0, 5512, 11024, 16536 and 22048, giving 27560 frames.
    for (; first < end; first += 5512) {
        const auto block = synth::Pcm(f, first, 5512, channels, bits);
        m.OnBlock(block.data(), uint32_t(block.size()), format);
    }
    // Records the frames actually fed (27560 in that example), not `end`; the hop count in the
    // first test depends on this.
    if (fed) *fed = first;
}

// A 1 kHz sine at -6 dBFS with a 2nd harmonic 40 dB and a 3rd 50 dB below
// it on the left, a 440 Hz sine at -12 dBFS on the right.
double TestSignal(int c, uint64_t i) {
    // Channel 1 is the right channel; every other index gets the left signal. The left signal's
    // 0.005 is 0.5 × 10^-2 (40 dB down) and 0.5 × 10^-2.5 is 50 dB down.
    if (c == 1) return synth::Sine(0.25, 440, kRate, i);
    return synth::Sine(0.5, 1000, kRate, i) + synth::Sine(0.005, 2000, kRate, i) +
           synth::Sine(0.5 * std::pow(10.0, -2.5), 3000, kRate, i);
}

TEST(AnalyzerModel, SpectraFollowTheStreamInHops) {
    AnalyzerModel m;
    // Count averaging over up to 1000 spectra keeps every hop in the count. Overlap 0.5 on 8192
    // points makes the hop 4096 frames.
    m.SetSpectrum({.size = 8192, .window = frequency::WindowKind::Hann, .averaging = frequency::Averaging::Count,
                   .averageCount = 1000, .overlap = 0.5});
    uint64_t fed = 0;
    // Updated rarely or often, the same hops are transformed.
    Feed(m, TestSignal, 0.5, 2, 16, &fed);
    EXPECT_TRUE(m.UpdateSpectrum());
    Feed(m, TestSignal, 0.5, 2, 16, &fed);
    EXPECT_TRUE(m.UpdateSpectrum());
    // A third call with no new blocks has no hop to transform and must report false.
    EXPECT_FALSE(m.UpdateSpectrum()) << "nothing new";
    // Hops of 4096 frames that fit in what was fed.
    const int expected = int((fed - 8192) / 4096) + 1;
    EXPECT_EQ(m.Analyzer(0).Count(), expected);
    EXPECT_EQ(m.Analyzer(1).Count(), expected);
    const auto d = m.Distortion(0);
    ASSERT_TRUE(d.fundamental && d.thdDb);
    EXPECT_NEAR(d.fundamental->frequencyHz, 1000.0, 0.5);
    // Harmonic powers relative to the fundamental are (0.005 / 0.5)² = 1e-4 and (10^-2.5)² = 1e-5,
    // so THD is 10·log10(1.1e-4) ≈ −39.59 dB.
    EXPECT_NEAR(*d.thdDb, 10 * std::log10(1e-4 + 1e-5), 0.5);
    const auto r = m.Distortion(1);
    ASSERT_TRUE(r.fundamental);
    EXPECT_NEAR(r.fundamental->frequencyHz, 440.0, 0.5);
    // A 0.25 sine reads 20·log10(0.25) ≈ −12.04 dBFS, so dBFS is relative to a full-scale sine's
    // amplitude.
    EXPECT_NEAR(r.fundamental->Dbfs(), 20 * std::log10(0.25), 0.1);
}

TEST(AnalyzerModel, MonoStreamHasNoRightChannelAndANewFormatStartsOver) {
    AnalyzerModel m;
    m.SetSpectrum({.size = 4096});
    Feed(m, TestSignal, 1.0);
    m.UpdateSpectrum();
    ASSERT_GT(m.Analyzer(1).Count(), 0);
    // The second feed is mono 8-bit, a new format. The checks below expect the right channel to
    // have no values at all, rather than values left from the stereo stream.
    Feed(m, [](int, uint64_t i) { return synth::Sine(0.5, 1000, kRate, i); }, 1.0, 1, 8);
    EXPECT_EQ(m.Channels(), 1);
    EXPECT_FALSE(m.Measure(1).vrms);
    EXPECT_FALSE(m.Distortion(1).fundamental);
    m.UpdateSpectrum();
    ASSERT_TRUE(m.Measure(0).frequencyHz);
    EXPECT_NEAR(*m.Measure(0).frequencyHz, 1000.0, 0.1);
    const QJsonDocument json = QJsonDocument::fromJson(MeasurementsJson(m));
    ASSERT_TRUE(json.isObject());
    // With no right channel in the stream, the JSON's "right" member is null rather than an
    // object.
    EXPECT_TRUE(json.object().value(QStringLiteral("right")).isNull());
}

TEST(AnalyzerExport, JsonCarriesEveryFieldWithNullsForNoValue) {
    AnalyzerModel m;
    m.SetSpectrum({.size = 65536, .window = frequency::WindowKind::BlackmanHarris});
    timedomain::Calibration twoVolts;
    twoVolts.voltsAtFullScale = 2.0;
    // Only the left channel is calibrated. Its figures come out in volts while the uncalibrated
    // right channel stays in full-scale units, as the "unit" checks show.
    m.SetCalibration(0, twoVolts);
    // Left: the test tone; right: silence.
    Feed(m, [](int c, uint64_t i) { return c ? 0.0 : TestSignal(0, i); }, 2.0);
    m.UpdateSpectrum();
    QJsonParseError err{};
    const QJsonDocument json = QJsonDocument::fromJson(MeasurementsJson(m), &err);
    ASSERT_EQ(err.error, QJsonParseError::NoError) << MeasurementsJson(m).constData();
    const QJsonObject left = json.object().value(QStringLiteral("left")).toObject();
    const QJsonObject right = json.object().value(QStringLiteral("right")).toObject();
    const char* fields[] = {"frequency_hz", "period_s", "vpp", "vrms", "vrms_ac", "mean", "min", "max", "crest",
                            "clipping", "unit", "fundamental_hz", "fundamental_dbfs", "thd_db", "thdn_db",
                            "snr_db", "sinad_db"};
    for (const char* f : fields) {
        EXPECT_TRUE(left.contains(QLatin1String(f))) << f;
        EXPECT_TRUE(right.contains(QLatin1String(f))) << f;
    }
    EXPECT_EQ(left.value(QStringLiteral("unit")).toString(), QStringLiteral("V"));
    EXPECT_EQ(right.value(QStringLiteral("unit")).toString(), QStringLiteral("FS"));
    EXPECT_NEAR(left.value(QStringLiteral("frequency_hz")).toDouble(), 1000.0, 0.1);
    // The harmonics lift the peaks a little: 2 V at full scale, 0.5 FS sine.
    EXPECT_NEAR(left.value(QStringLiteral("vpp")).toDouble(), 2.0, 0.03);
    // 20·log10(0.5) = −6.02 dBFS for the left fundamental.
    EXPECT_NEAR(left.value(QStringLiteral("fundamental_dbfs")).toDouble(), -6.02, 0.1);
    EXPECT_NEAR(left.value(QStringLiteral("thd_db")).toDouble(), -39.59, 0.2);
    EXPECT_FALSE(left.value(QStringLiteral("clipping")).toBool());
    for (const char* f : {"frequency_hz", "period_s", "crest", "fundamental_hz", "thd_db", "snr_db"})
        EXPECT_TRUE(right.value(QLatin1String(f)).isNull()) << "silence: " << f;
    EXPECT_EQ(right.value(QStringLiteral("vrms")).toDouble(), 0.0);
}

// A figure that is not finite (a calibration far beyond any the program
// takes overflows the peak-to-peak) is written as no value: the file stays
// JSON.
TEST(AnalyzerExport, JsonNeverCarriesANumberThatIsNotFinite) {
    AnalyzerModel m;
    timedomain::Calibration huge;
    huge.voltsAtFullScale = 1e308;
    // 1e308 V at full scale times a probe factor of 1e4 overflows a double to infinity for any
    // nonzero peak-to-peak.
    huge.probeFactor = 1e4;
    m.SetCalibration(0, huge);
    Feed(m, TestSignal, 0.5);
    ASSERT_TRUE(m.Measure(0).vpp);
    ASSERT_FALSE(std::isfinite(*m.Measure(0).vpp)) << "the case needs an overflowing figure";
    const QByteArray text = MeasurementsJson(m);
    QJsonParseError err{};
    const QJsonDocument json = QJsonDocument::fromJson(text, &err);
    ASSERT_EQ(err.error, QJsonParseError::NoError) << text.constData();
    EXPECT_TRUE(json.object().value(QStringLiteral("left")).toObject().value(QStringLiteral("vpp")).isNull());
    // Checks the raw text as well as the parsed document, so neither "inf" nor "nan" reaches the
    // file in any spelling the parser might accept.
    EXPECT_FALSE(text.contains("inf")) << text.constData();
    EXPECT_FALSE(text.contains("nan")) << text.constData();
}

TEST(AnalyzerExport, SpectrumCsvHasOneRowPerBin) {
    AnalyzerModel m;
    m.SetSpectrum({.size = 1024, .window = frequency::WindowKind::FlatTop});
    const double binHz = kRate / 1024;
    // The tone sits exactly on bin 100 of a 1024-point transform, so its power stays in that bin.
    // With the flat-top window its level reads true: 1.0 gives 0 dBFS and 0.1 gives −20 dBFS.
    Feed(m, [&](int c, uint64_t i) { return synth::Sine(c ? 0.1 : 1.0, 100 * binHz, kRate, i); }, 0.5);
    m.UpdateSpectrum();
    const QList<QByteArray> lines = SpectrumCsv(m).trimmed().split('\n');
    // A 1024-point real transform has bins 0 to 512, 513 rows, plus the header row.
    ASSERT_EQ(lines.size(), 1 + 513);
    EXPECT_EQ(lines[0], QByteArray("frequency_hz,left_dbfs,right_dbfs"));
    const QList<QByteArray> row = lines[1 + 100].split(',');
    ASSERT_EQ(row.size(), 3);
    EXPECT_NEAR(row[0].toDouble(), 100 * binHz, 1e-6);
    EXPECT_NEAR(row[1].toDouble(), 0.0, 0.05) << "a full-scale sine reads 0 dBFS";
    EXPECT_NEAR(row[2].toDouble(), -20.0, 0.05);
}

TEST(AnalyzerExport, FilesAreWrittenWholeAndOnlyOverRegularFiles) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("m.json"));
    QString error;
    ASSERT_TRUE(WriteWholeFile(path, "{}\n", &error)) << error.toStdString();
    // Writing again over the same path must replace the regular file that is already there.
    ASSERT_TRUE(WriteWholeFile(path, "{\"a\": 1}\n", &error)) << "a regular file is replaced";
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("{\"a\": 1}\n"));
    EXPECT_FALSE(WriteWholeFile(dir.filePath(QStringLiteral("no/such/dir/x.csv")), "x", &error));
    // A failed write names the file in its error text.
    EXPECT_TRUE(error.contains(QStringLiteral("x.csv")));
    EXPECT_FALSE(WriteWholeFile(QStringLiteral("/dev/null"), "x", &error)) << "not a regular file";
    EXPECT_TRUE(QFileInfo(QStringLiteral("/dev/null")).exists());
    // After the failed and refused writes, only the first file remains in the directory, so no
    // staging file is left behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("m.json")}) << "no temporaries left";
}

TEST(AnalyzerScript, OptionValuesAndUsageErrors) {
    struct Case {
        const char* name;
        const char* value;
        bool ok;
        const char* mentions;  // in the reason of a usage error
    };
    // Each case is an option, its value, whether it parses, and text the reason must contain when
    // it does not. The expected reasons show the rules: FFT sizes are powers of two from 512 to
    // 65536, window names are lowercase, and averages are whole numbers from 1 to 99999.
    const Case cases[] = {
        {"--fft", "512", true, ""},          {"--fft", "65536", true, ""},
        {"--fft", "1000", false, "65536"},   {"--fft", "131072", false, "power of two"},
        {"--fft", "256", false, "512"},      {"--fft", "abc", false, "power of two"},
        {"--window", "flat-top", true, ""},  {"--window", "kaiser", false, "blackman-harris"},
        {"--window", "Hann", false, "hann"}, {"--average", "4", true, ""},
        {"--average", "0", false, "1"},      {"--average", "-3", false, "whole number"},
        {"--average", "2.5", false, "whole number"}, {"--average", "99999", true, ""},
        {"--average", "100000", false, "99999"},
        {"--spectrum-scale", "sine", true, ""}, {"--spectrum-scale", "density", true, ""},
        {"--spectrum-scale", "psd", false, "density"},
        {"--calibrate", "2,1.5", true, ""},  {"--calibrate", "2", false, "LEFT_V,RIGHT_V"},
        {"--calibrate", "0,1", false, "positive"}, {"--calibrate", "-1,1", false, "positive"},
        {"--calibrate", "nan,1", false, "positive"}, {"--calibrate", "inf,1", false, "positive"},
        // The analyzer window's range: up to 10000 V at full scale.
        {"--calibrate", "10000,0.001", true, ""},   {"--calibrate", "1e308,1", false, "up to 10000"},
        {"--calibrate", "2,10000.5", false, "up to 10000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " " << c.value);
        ASSERT_TRUE(IsAnalyzerOption(QLatin1String(c.name)));
        AnalyzerOptions o;
        QString why;
        EXPECT_EQ(ParseAnalyzerOption(QLatin1String(c.name), QLatin1String(c.value), o, &why), c.ok);
        if (!c.ok) {
            EXPECT_TRUE(why.contains(QLatin1String(c.mentions))) << why.toStdString();
            // A usage error's reason stays on one line.
            EXPECT_FALSE(why.contains(QLatin1Char('\n')));
        }
    }
    AnalyzerOptions o;
    QString why;
    ASSERT_TRUE(ParseAnalyzerOption(QStringLiteral("--calibrate"), QStringLiteral("2,0.5"), o, &why));
    ASSERT_TRUE(ParseAnalyzerOption(QStringLiteral("--average"), QStringLiteral("16"), o, &why));
    AnalyzerModel m;
    o.ApplyTo(m);
    // "--calibrate 2,0.5" gives left 2 V and right 0.5 V at full scale; here the right channel's
    // scale is checked.
    EXPECT_EQ(m.Calibration(1).Scale(), 0.5);
    // Setting an average count selects Count averaging.
    EXPECT_EQ(m.Spectrum().averaging, frequency::Averaging::Count);
    EXPECT_EQ(m.Spectrum().averageCount, 16);
    // The analyzer's option set does not include "--format".
    EXPECT_FALSE(IsAnalyzerOption(QStringLiteral("--format")));
}

// Frequency where crossings fail: a tone near half the rate (whose sampled
// envelope dips below the hysteresis, so crossings are lost) reads the
// spectrum's interpolated peak, not a confident wrong value; white noise
// reads none, in the measurements and in the JSON.
TEST(AnalyzerModel, FrequencyNearHalfTheRateFromTheSpectrumAndNoneForNoise) {
    // All three tones lie close below the 22050 Hz half rate. The check below expects the
    // frequency from the spectrum's peak for each of them.
    for (double hz : {21713.9, 20500.0, 19800.0}) {
        SCOPED_TRACE(testing::Message() << hz << " Hz");
        AnalyzerModel m;
        m.SetSpectrum({.size = 8192, .window = frequency::WindowKind::Hann});
        // A fixed seed makes the noise on the right channel the same on every run.
        std::mt19937 rng(5);
        std::normal_distribution<double> gauss(0.0, 0.15);
        Feed(m, [&](int c, uint64_t i) { return c ? gauss(rng) : synth::Sine(0.5, hz, kRate, i); }, 1.5);
        m.UpdateSpectrum();
        const timedomain::Measurements left = m.Measure(0), right = m.Measure(1);
        ASSERT_TRUE(left.frequencyHz && left.periodS);
        EXPECT_NEAR(*left.frequencyHz, hz, 0.5);
        // The period must be the reciprocal of the reported frequency, to within 1e-8 s.
        EXPECT_NEAR(*left.periodS, 1 / hz, 1e-8);
        EXPECT_FALSE(right.frequencyHz) << "noise read " << right.frequencyHz.value_or(0) << " Hz";
        EXPECT_FALSE(right.periodS);
        const QJsonObject json = QJsonDocument::fromJson(MeasurementsJson(m)).object();
        EXPECT_NEAR(json.value(QStringLiteral("left")).toObject().value(QStringLiteral("frequency_hz")).toDouble(), hz,
                    0.5);
        EXPECT_TRUE(json.value(QStringLiteral("right")).toObject().value(QStringLiteral("frequency_hz")).isNull());
        EXPECT_TRUE(json.value(QStringLiteral("right")).toObject().value(QStringLiteral("period_s")).isNull());
    }
}

// The density CSV names its scale in the header and reads white noise at
// its density in dBFS/Hz whatever the size and window; the sine-calibrated
// CSV of the same noise moves with them.
TEST(AnalyzerExport, DensityCsvNamesItsScaleAndReadsTheNoiseDensity) {
    constexpr double kSigma[2] = {0.05, 0.01};
    for (const auto& [size, window] : {std::pair{1024, frequency::WindowKind::Hann},
                                       std::pair{16384, frequency::WindowKind::BlackmanHarris},
                                       std::pair{4096, frequency::WindowKind::FlatTop}}) {
        SCOPED_TRACE(testing::Message() << size << " points, " << frequency::WindowName(window));
        AnalyzerModel m;
        // An average count of 10000 exceeds the spectra that 2 s can yield, so every one is
        // averaged and the noise estimate settles.
        m.SetSpectrum({.size = size, .window = window, .averaging = frequency::Averaging::Count, .averageCount = 10000});
        std::mt19937 rng(8);
        std::normal_distribution<double> gauss(0.0, 1.0);
        Feed(m, [&](int c, uint64_t) { return kSigma[c] * gauss(rng); }, 2.0);
        m.UpdateSpectrum();
        const QList<QByteArray> lines = SpectrumCsv(m, true).trimmed().split('\n');
        // A size-point transform gives size / 2 + 1 bins, plus the header row.
        ASSERT_EQ(lines.size(), 1 + size / 2 + 1);
        EXPECT_EQ(lines[0], QByteArray("frequency_hz,left_dbfs_per_hz,right_dbfs_per_hz"));
        const QList<QByteArray> sine = SpectrumCsv(m, false).trimmed().split('\n');
        for (int c = 0; c < 2; ++c) {
            double density = 0, sineScale = 0;
            int bins = 0;
            // Skips ten bins at each end, away from DC and the half rate. Each bin's dB value is
            // turned back to linear power before averaging.
            for (int k = 1 + 10; k < lines.size() - 10; ++k, ++bins) {
                density += std::pow(10.0, lines[k].split(',')[1 + c].toDouble() / 10);
                sineScale += std::pow(10.0, sine[k].split(',')[1 + c].toDouble() / 10);
            }
            // White noise of variance σ² spread over 0 to rate / 2 has σ² / 22050 per hertz.
            // Dividing by 0.5, a full-scale sine's mean power, puts it in dBFS. For σ = 0.05 that
            // is about −66.4 dBFS/Hz.
            const double expected = 10 * std::log10(kSigma[c] * kSigma[c] / (kRate / 2) / 0.5);
            EXPECT_NEAR(10 * std::log10(density / bins), expected, 0.3) << "channel " << c;
            // The sine scale is not per hertz, so the same noise must land more than 5 dB away
            // from its density.
            EXPECT_GT(std::fabs(10 * std::log10(sineScale / bins) - expected), 5.0) << "channel " << c;
        }
    }
}

// --average N with --screenshot-analyzer: the window the screenshot shows
// opens with averaging over N (up to the largest N the option takes), and
// opening it keeps the run's average rather than starting it over.
TEST(AnalyzerScript, ScreenshotOpensTheWindowAveragingOverNAndKeepsTheAverage) {
    QTemporaryDir dir;
    // 99999 is the largest value "--average" accepts, as the option cases above require.
    for (const char* n : {"8", "2000", "99999"}) {
        SCOPED_TRACE(testing::Message() << "--average " << n);
        AnalyzerOptions o;
        QString why;
        ASSERT_TRUE(ParseAnalyzerOption(QStringLiteral("--average"), QLatin1String(n), o, &why)) << why.toStdString();
        ASSERT_TRUE(ParseAnalyzerOption(QStringLiteral("--fft"), QStringLiteral("4096"), o, &why));
        ASSERT_TRUE(ParseAnalyzerOption(QStringLiteral("--screenshot-analyzer"), dir.filePath(QStringLiteral("a.png")),
                                        o, &why));
        auto engine = std::make_shared<DuplexEngine>(std::make_shared<VirtualSound>());
        ScriptedAnalyzer analyzer(o, engine);
        ASSERT_TRUE(analyzer.Model());
        // The blocks the engine would hand its observers during the run.
        Feed(*const_cast<AnalyzerModel*>(analyzer.Model()), TestSignal, 1.0);
        const AnalyzerModel& model = *analyzer.Model();
        const int count = model.Analyzer(0).Count();
        // More than five spectra averaged, so a restart of the average would show in Count.
        ASSERT_GT(count, 5);
        // Keeps a copy of the averaged power, to compare after the outputs are staged.
        const std::vector<double> before(model.Analyzer(0).Power().begin(), model.Analyzer(0).Power().end());

        std::vector<std::unique_ptr<OutputFile>> staged;
        QString error;
        // Staging opens the analyzer window for the screenshot, its one output. The checks that
        // follow require that this set N-spectrum Count averaging and left the spectra already
        // averaged untouched.
        ASSERT_TRUE(analyzer.StageOutputs(staged, &error)) << error.toStdString();
        ASSERT_EQ(staged.size(), 1u);
        EXPECT_EQ(model.Spectrum().averaging, frequency::Averaging::Count);
        EXPECT_EQ(model.Spectrum().averageCount, QByteArray(n).toInt()) << "the window averages over N";
        EXPECT_EQ(model.Spectrum().size, 4096);
        EXPECT_EQ(model.Analyzer(0).Count(), count) << "opening the window started the average over";
        EXPECT_TRUE(std::equal(before.begin(), before.end(), model.Analyzer(0).Power().begin()));
    }
}

}  // namespace
