// The exports of what the scope shows: the CSV files hold the values the
// panes draw (checked against the recorded drawing of a display tick and the
// signal fed in), the WAV file the block's sound, the SVG and PNG pictures
// the panes' own drawing.
#include <QFile>
#include <QImage>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "app/ScopeExport.h"
#include "frequency/FreqFormat.h"
#include "support/SynthSignals.h"
#include "support/TestScope.h"
#include "../audio/SoundFiles.h"
#include "../frequency/QStringPrinter.h"

namespace {

const Pen kTimeTrace{PenStyle::Solid, 1, {255, 0, 0}};
const Pen kFreqTrace{PenStyle::Solid, 1, {0, 0, 255}};

struct FormatCase {
    const char* name;
    int rateIndex;
    double rate;
    bool stereo, sixteenBit;
    int channel;  // shown
    bool ac;
    int frames;  // samples the block holds
};

// Left: a 1 kHz tone over a DC offset; right: a 300 Hz tone.
double Signal(int channel, uint64_t frame, double rate) {
    return channel == 0 ? 0.3 + synth::Sine(0.5, 1000, rate, frame) : synth::Sine(0.25, 300, rate, frame, 1.0);
}

// The sample value the converter makes of Signal, in raw units.
double RawValue(const FormatCase& f, int channel, int frame) {
    const double v = Signal(channel, uint64_t(frame), f.rate);
    return f.sixteenBit ? double(std::clamp(std::lround(v * 32768.0), -32768L, 32767L))
                        : double(std::clamp(std::lround(v * 128.0), -128L, 127L));
}

// A scope in the format that has drawn one display tick of the signal.
std::unique_ptr<TestScope> TickedScope(const FormatCase& f) {
    auto s = std::make_unique<TestScope>();
    s->m_model.m_signal.m_rateIndex = f.rateIndex;
    s->m_model.m_signal.m_sampleRate = f.rate;
    s->m_model.m_signal.m_stereo = f.stereo;
    s->m_model.m_signal.m_sixteenBit = f.sixteenBit;
    s->m_model.m_signal.m_channel = f.channel;
    s->m_model.m_acCoupling = f.ac;
    // Ranges wide enough that neither trace is clamped at the pane's edges.
    s->m_model.m_time.m_timeYRangeValue = f.sixteenBit ? 40000 : 160;
    s->m_model.m_freq.m_freqYRangeValue = f.sixteenBit ? 40000 : 160;
    const std::vector<uint8_t> pcm =
        synth::Pcm([&f](int c, uint64_t i) { return Signal(c, i, f.rate); }, 0, ScopeState::kSampleCount,
                   f.stereo ? 2 : 1, f.sixteenBit ? 16 : 8);
    std::copy(pcm.begin(), pcm.end(), s->Engine().Sink().m_rawBlock);
    s->m_model.m_firstTickDone = 1;
    s->m_model.m_running = 1;
    s->m_model.m_drawEnabled = 1;
    s->OnDisplayTick();
    return s;
}

struct Csv {
    QList<QByteArray> header;
    std::vector<QList<QByteArray>> rows;
    double Number(size_t row, int column) const { return rows[row][column].toDouble(); }
};
Csv ParseCsv(const QByteArray& text) {
    Csv csv;
    QList<QByteArray> lines = text.split('\n');
    EXPECT_TRUE(text.endsWith('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    if (lines.isEmpty()) return csv;
    csv.header = lines.takeFirst().split(',');
    for (const QByteArray& line : lines) csv.rows.push_back(line.split(','));
    return csv;
}

// The time pane's trace point of a value (pane coordinates, no shift).
int TimeY(double v, int yRange) {
    const double half = 50;
    const double level = std::clamp(0 - std::trunc(100 * v * 0.5 / yRange), -half, half);
    return 50 + int(level);
}
// The frequency pane's trace point of an amplitude (no shift).
int FreqY(double a, int yRange) { return 80 - std::clamp(int(std::trunc(100 * a / yRange)), -20, 80); }

const FormatCase kCases[] = {
    {"44100 Hz 16-bit stereo, Lch, DC", 2, 44100, true, true, 0, false, 3600},
    {"22050 Hz 16-bit stereo, Rch, AC", 1, 22050, true, true, 1, true, 2048},
    {"11025 Hz 8-bit mono, DC", 0, 11025, false, false, 0, false, 3600},
    {"11025 Hz 16-bit mono, AC", 0, 11025, false, true, 0, true, 2048},
    {"11025 Hz 16-bit stereo, Lch, DC", 0, 11025, true, true, 0, false, 1365},
};

}  // namespace

// time_s,left,right: one row per sample of the block, the shown channel's
// column exactly the array the time pane drew (the recorded trace follows
// from it point by point), the values those of the signal fed in.
TEST(ScopeExport, BlockCsvHoldsTheSamplesTheTimePaneDraws) {
    for (const FormatCase& f : kCases) {
        SCOPED_TRACE(f.name);
        const auto s = TickedScope(f);
        const Csv csv = ParseCsv(ShownBlockCsv(s->m_model));
        EXPECT_EQ(csv.header, (QList<QByteArray>{"time_s", "left", "right"}));
        ASSERT_EQ(int(csv.rows.size()), f.frames);
        EXPECT_EQ(ShownBlockFrames(s->m_model), f.frames);

        const int shownColumn = 1 + f.channel;
        std::vector<double> column[2];
        for (size_t k = 0; k < csv.rows.size(); ++k) {
            ASSERT_EQ(csv.rows[k].size(), 3);
            // Seconds in fixed notation (never 2.2675736961451248e-05),
            // each within a hundredth of a sample period of its time.
            const QByteArray& time = csv.rows[k][0];
            EXPECT_TRUE(std::all_of(time.begin(), time.end(), [](char ch) { return ch == '.' || (ch >= '0' && ch <= '9'); }))
                << time.constData();
            EXPECT_NEAR(csv.Number(k, 0), double(k) / f.rate, 0.01 / f.rate) << time.constData();
            if (k > 0) EXPECT_GT(csv.Number(k, 0), csv.Number(k - 1, 0));
            EXPECT_EQ(csv.Number(k, shownColumn), s->m_model.ShownSamples()[k]) << "row " << k;
            column[0].push_back(csv.Number(k, 1));
            if (f.stereo) {
                column[1].push_back(csv.Number(k, 2));
            } else {
                EXPECT_TRUE(csv.rows[k][2].isEmpty()) << "mono has no right channel";
            }
        }

        // The drawn trace is the shown column, point by point.
        const auto trace = s->Drawing(ctl::TimePane)->LinesWithPen(kTimeTrace);
        ASSERT_EQ(trace.size(), 359u);
        for (size_t b = 0; b < trace.size(); ++b) {
            const std::vector<double>& shown = column[f.channel];
            ASSERT_EQ(trace[b].x1, int(b));
            ASSERT_EQ(trace[b].y1, TimeY(shown[b], s->m_model.m_time.m_timeYRangeValue)) << "segment " << b;
            ASSERT_EQ(trace[b].y2, TimeY(shown[b + 1], s->m_model.m_time.m_timeYRangeValue)) << "segment " << b;
        }

        // The values are the signal's: as recorded, or with AC coupling
        // centred on the mean of the stretch the pane couples (the first 1800
        // samples at 16 bits, 3600 at 8; the rest as recorded).
        const int coupled = std::min(f.sixteenBit ? 1800 : 3600, f.frames);
        for (int c = 0; c < (f.stereo ? 2 : 1); ++c) {
            SCOPED_TRACE(c == 0 ? "left" : "right");
            double mean = 0;
            for (int k = 0; k < coupled; ++k) mean += RawValue(f, c, k);
            mean /= coupled;
            for (int k = 0; k < f.frames; ++k) {
                const double expected = f.ac && k < coupled ? RawValue(f, c, k) - mean : RawValue(f, c, k);
                ASSERT_NEAR(column[c][k], expected, 1e-6) << "row " << k;
            }
        }
    }
}

// frequency_hz,amplitude: the 256 elements the frequency pane draws from,
// at element k * rate / 512; the recorded trace follows from them, and the
// tone's element holds the peak.
TEST(ScopeExport, SpectrumCsvHoldsTheElementsTheFrequencyPaneDraws) {
    for (const FormatCase& f : {kCases[0], kCases[2]}) {
        SCOPED_TRACE(f.name);
        const auto s = TickedScope(f);
        const Csv csv = ParseCsv(ShownSpectrumCsv(s->m_model));
        EXPECT_EQ(csv.header, (QList<QByteArray>{"frequency_hz", "amplitude"}));
        ASSERT_EQ(csv.rows.size(), 256u);
        size_t peak = 1;
        for (size_t k = 0; k < csv.rows.size(); ++k) {
            EXPECT_DOUBLE_EQ(csv.Number(k, 0), double(k) * f.rate / 512);
            EXPECT_EQ(csv.Number(k, 1), s->m_model.m_spectrum[k]);
            if (k > 0 && csv.Number(k, 1) > csv.Number(peak, 1)) peak = k;
        }
        EXPECT_NEAR(csv.Number(peak, 0), 1000, f.rate / 512) << "the 1 kHz tone";

        const auto trace = s->Drawing(ctl::FreqPane)->LinesWithPen(kFreqTrace);
        ASSERT_EQ(trace.size(), 255u);
        for (size_t n = 0; n < trace.size(); ++n) {
            ASSERT_EQ(trace[n].x1, int(std::trunc(n * frequency::kBinWidth)));
            ASSERT_EQ(trace[n].y1, FreqY(csv.Number(n, 1), s->m_model.m_freq.m_freqYRangeValue)) << "element " << n;
            ASSERT_EQ(trace[n].y2, FreqY(csv.Number(n + 1, 1), s->m_model.m_freq.m_freqYRangeValue)) << "element " << n;
        }
    }
}

namespace {

// The polylines of an SVG document by stroke colour, as pairs of points, and
// its texts.
struct SvgContents {
    bool wellFormed = false;
    QString viewBox;
    std::map<QString, std::vector<QLine>> lines;
    QStringList texts;
};
SvgContents ReadSvg(const QByteArray& svg) {
    SvgContents out;
    QXmlStreamReader xml(svg);
    std::vector<QString> strokes{QString()};
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            const QXmlStreamAttributes a = xml.attributes();
            QString stroke = a.hasAttribute(QStringLiteral("stroke")) ? a.value(QStringLiteral("stroke")).toString()
                                                                      : strokes.back();
            strokes.push_back(stroke);
            if (xml.name() == QLatin1String("svg")) out.viewBox = a.value(QStringLiteral("viewBox")).toString();
            if (xml.name() == QLatin1String("polyline")) {
                const QStringList points =
                    a.value(QStringLiteral("points")).toString().split(QLatin1Char(' '), Qt::SkipEmptyParts);
                for (int i = 0; i + 1 < points.size(); ++i) {
                    const QStringList p = points[i].split(QLatin1Char(',')), q = points[i + 1].split(QLatin1Char(','));
                    out.lines[stroke].push_back(QLine(p[0].toInt(), p[1].toInt(), q[0].toInt(), q[1].toInt()));
                }
            }
            if (xml.name() == QLatin1String("text")) {
                out.texts.append(xml.readElementText().trimmed());  // reads its end too
                strokes.pop_back();
            }
        } else if (token == QXmlStreamReader::EndElement) {
            strokes.pop_back();
        }
    }
    out.wellFormed = !xml.hasError();
    return out;
}

std::vector<QLine> Shifted(const std::vector<RecordingSurface::Line>& lines, int dx, int dy) {
    std::vector<QLine> out;
    for (const auto& l : lines) out.push_back(QLine(l.x1 + dx, l.y1 + dy, l.x2 + dx, l.y2 + dy));
    return out;
}

class ScopeExportFiles : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString Path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    static QByteArray Contents(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QTemporaryDir dir;
};

}  // namespace

// The SVG drawing holds both traces exactly as the panes drew them (each
// pane at its place in the picture), with the texts around them, and Qt SVG
// renders it.
TEST_F(ScopeExportFiles, SvgHoldsBothTracesAsDrawn) {
    const auto s = TickedScope(kCases[0]);
    QString error;
    ASSERT_TRUE(ExportScopeFile(ScopeExport::PanesSvg, s->m_model, Path("panes.svg"), &error)) << error.toStdString();
    const QByteArray svg = Contents(Path("panes.svg"));
    EXPECT_TRUE(QSvgRenderer(svg).isValid());
    const SvgContents c = ReadSvg(svg);
    ASSERT_TRUE(c.wellFormed);
    EXPECT_EQ(c.viewBox, QStringLiteral("0 0 460 280"));
    EXPECT_EQ(c.lines.at(QStringLiteral("#ff0000")),
              Shifted(s->Drawing(ctl::TimePane)->LinesWithPen(kTimeTrace), kPictureTimeX, kPictureTimeY));
    EXPECT_EQ(c.lines.at(QStringLiteral("#0000ff")),
              Shifted(s->Drawing(ctl::FreqPane)->LinesWithPen(kFreqTrace), kPictureFreqX, kPictureFreqY));
    for (const char* text : {"Lch", "Input", "0.0 ms"}) EXPECT_TRUE(c.texts.contains(QLatin1String(text))) << text;
}

// The PNG image shows both traces where the panes drew them.
TEST_F(ScopeExportFiles, PngShowsBothTracesWhereTheyWereDrawn) {
    const auto s = TickedScope(kCases[2]);
    QString error;
    ASSERT_TRUE(ExportScopeFile(ScopeExport::PanesPng, s->m_model, Path("panes.png"), &error)) << error.toStdString();
    QImage image;
    ASSERT_TRUE(image.loadFromData(Contents(Path("panes.png")), "PNG"));
    EXPECT_EQ(image.size(), kPanesPictureSize);
    struct Pane {
        int id, x0, y0;
        QRgb color;
    };
    for (const Pane p : {Pane{ctl::TimePane, kPictureTimeX, kPictureTimeY, qRgb(255, 0, 0)},
                         Pane{ctl::FreqPane, kPictureFreqX, kPictureFreqY, qRgb(0, 0, 255)}}) {
        const auto trace = s->Drawing(p.id)->LinesWithPen(p.id == ctl::TimePane ? kTimeTrace : kFreqTrace);
        ASSERT_FALSE(trace.empty());
        size_t onTrace = 0;
        for (const auto& l : trace) onTrace += image.pixel(p.x0 + l.x1, p.y0 + l.y1) == p.color;
        // A few trace pixels lie under texts drawn later.
        EXPECT_GE(onTrace, trace.size() * 9 / 10) << "pane " << p.id;
    }
    EXPECT_EQ(image.pixel(1, 1), qRgb(255, 255, 255));
}

// The WAV file holds the block in the format in force, sample for sample
// as recorded (without AC coupling).
TEST_F(ScopeExportFiles, WavHoldsTheShownBlockInTheFormat) {
    for (const FormatCase& f : kCases) {
        SCOPED_TRACE(f.name);
        const auto s = TickedScope(f);
        QString error;
        ASSERT_TRUE(ExportScopeFile(ScopeExport::BlockWav, s->m_model, Path("block.wav"), &error)) << error.toStdString();
        const sndtest::RawWav wav = sndtest::ReadRawWav(Path("block.wav"));
        ASSERT_TRUE(wav.ok);
        EXPECT_EQ(wav.info.samplerate, int(f.rate));
        EXPECT_EQ(wav.info.channels, f.stereo ? 2 : 1);
        EXPECT_EQ(wav.info.format, SF_FORMAT_WAV | (f.sixteenBit ? SF_FORMAT_PCM_16 : SF_FORMAT_PCM_U8));
        EXPECT_EQ(wav.info.frames, f.frames);
        for (int c = 0; c < wav.info.channels; ++c) {
            const std::vector<double> x = sndtest::Samples(wav.bytes, wav.info.channels, f.sixteenBit ? 16 : 8, c);
            for (int k = 0; k < f.frames; ++k) ASSERT_EQ(x[k], RawValue(f, c, k)) << "channel " << c << " frame " << k;
        }
    }
}

// A file that cannot be written is refused with its reason, and whatever
// lay at the name stays.
TEST_F(ScopeExportFiles, FailuresLeaveThePathAsItWas) {
    const auto s = TickedScope(kCases[0]);
    QFile old(Path("old.csv"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.svg")));
    struct Case {
        ScopeExport kind;
        QString path;
        QString error;
    };
    const Case cases[] = {
        {ScopeExport::PanesSvg, Path("folder.svg"), QStringLiteral("cannot write %1: it is a folder").arg(Path("folder.svg"))},
        {ScopeExport::BlockCsv, Path("none/old.csv"),
         QStringLiteral("cannot write %1: the folder %2 does not exist").arg(Path("none/old.csv"), Path("none"))},
        {ScopeExport::BlockWav, Path("none/b.wav"),
         QStringLiteral("cannot write %1: the folder %2 does not exist").arg(Path("none/b.wav"), Path("none"))},
        {ScopeExport::SpectrumCsv, QStringLiteral("/dev/full"), QStringLiteral("cannot write /dev/full: *")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        QString error;
        EXPECT_FALSE(ExportScopeFile(c.kind, s->m_model, c.path, &error));
        if (c.error.endsWith(QLatin1Char('*')))
            EXPECT_TRUE(error.startsWith(c.error.chopped(1))) << error.toStdString();
        else
            EXPECT_EQ(error, c.error);
    }
    EXPECT_EQ(Contents(Path("old.csv")), QByteArray("old"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{"folder.svg", "old.csv"}));
}
