/*
 * Analyses a whole sound file from the command line, with no window and no sound.
 * IsOfflineCommandLine spots the mode, ParseOfflineOptions checks the options, and
 * RunOfflineAnalysis hands them to an OfflineRun. The run opens the file with libsndfile and reads
 * it in fixed chunks. Each chunk goes to per-channel meters, loudness, 100 ms level rows and a
 * ring of samples that is transformed every hop. Afterwards the spectrogram PNG, levels CSV and
 * measurements JSON are staged as OutputFiles and committed together, and the result is a 0 or 1
 * exit status.
 */
#include "app/OfflineAnalysis.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <sndfile.h>

#include "audio/WavConvert.h"
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "frequency/LevelMeters.h"
#include "frequency/Loudness.h"
#include "frequency/Spectrogram.h"
#include "platform/OutputFile.h"

using namespace frequency;

namespace {

// Only the first line of `text` is printed, after the program's prefix, and stderr is flushed so
// the message shows even when output is buffered.
void Message(const QString& text) {
    std::fprintf(stderr, "vantor: %s\n", qPrintable(text.section(QLatin1Char('\n'), 0, 0)));
    std::fflush(stderr);
}

// The options accepted in offline mode; each of them needs a value.
const char* const kValueOptions[] = {"--analyze",          "--spectrogram-png",   "--levels-csv",
                                     "--measure",          "--fft",               "--window",
                                     "--spectrogram-size", "--spectrogram-range", "--spectrogram-axis"};

// Any argument whose name is not in kValueOptions, including a bare word without "--", makes
// ParseOfflineOptions fail.
bool Takes(const QString& name) {
    for (const char* n : kValueOptions)
        if (name == QLatin1String(n)) return true;
    return false;
}

}  // namespace

// Arguments after a lone "--" are not options, so "--analyze" there does not count; both
// "--analyze FILE" and "--analyze=FILE" select the mode.
bool IsOfflineCommandLine(const QStringList& arguments) {
    for (const QString& a : arguments) {
        if (a == QLatin1String("--")) return false;
        if (a == QLatin1String("--analyze") || a.startsWith(QLatin1String("--analyze="))) return true;
    }
    return false;
}

// `o` is reset to its defaults first, so every field not named on the command line keeps its
// default value.
bool ParseOfflineOptions(const QStringList& arguments, OfflineOptions& o, QString* error) {
    o = OfflineOptions{};
    auto fail = [error](const QString& m) {
        if (error) *error = m;
        return false;
    };
    // Names already handled; a repeated option is refused rather than letting the last one win.
    QStringList seen;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        const int eq = arg.indexOf(QLatin1Char('='));
        // For "--fft=4096" the name is "--fft" and eq is 5. An argument without "--" keeps its
        // whole text as the name, which Takes then refuses.
        const QString name = arg.startsWith(QLatin1String("--")) && eq > 0 ? arg.left(eq) : arg;
        if (!Takes(name))
            return fail(QStringLiteral("%1 cannot be used with --analyze (see --help)").arg(arg));
        if (seen.contains(name)) return fail(QStringLiteral("%1 is given twice").arg(name));
        seen.append(name);
        QString value;
        // The value comes after '=' or from the next argument, unless that argument starts with
        // "--". So "--fft --window hann" and "--fft=" both fail as needing a value, while
        // "-20,100" is taken as a value.
        if (eq > 0) {
            value = arg.mid(eq + 1);
        } else if (i + 1 < arguments.size() && !arguments[i + 1].startsWith(QLatin1String("--"))) {
            value = arguments[++i];
        }
        if (value.isEmpty()) return fail(QStringLiteral("%1 needs a value").arg(name));
        // The prefix of the value errors, such as "--fft 1000: ".
        const QString given = name + QLatin1Char(' ') + value + QStringLiteral(": ");
        if (name == QLatin1String("--analyze")) {
            o.inputFile = value;
        } else if (name == QLatin1String("--spectrogram-png")) {
            o.spectrogramPng = value;
        } else if (name == QLatin1String("--levels-csv")) {
            o.levelsCsv = value;
        } else if (name == QLatin1String("--measure")) {
            o.measureFile = value;
        } else if (name == QLatin1String("--fft")) {
            // At most six digits are allowed, so toLong cannot overflow before IsValidFftSize
            // checks the size.
            static const QRegularExpression digits(QStringLiteral("^\\d{1,6}$"));
            if (!digits.match(value).hasMatch() || !IsValidFftSize(value.toLong()))
                return fail(given + QStringLiteral("expected a power of two from 512 to 65536"));
            o.spectrum.size = value.toInt();
        } else if (name == QLatin1String("--window")) {
            // An unknown name gives an empty optional, and the message then lists the accepted
            // names.
            const auto w = WindowFromName(value.toStdString());
            if (!w) return fail(given + QStringLiteral("expected one of %1").arg(QString::fromStdString(WindowNames(", "))));
            o.spectrum.window = *w;
        } else if (name == QLatin1String("--spectrogram-size")) {
            // "1200x600" captures 1200 and 600. A string that does not match leaves both at 0,
            // which fails the 16 to 8192 check.
            static const QRegularExpression re(QStringLiteral("^(\\d{1,5})x(\\d{1,5})$"));
            const auto m = re.match(value);
            const int w = m.hasMatch() ? m.captured(1).toInt() : 0, h = m.hasMatch() ? m.captured(2).toInt() : 0;
            if (w < 16 || w > 8192 || h < 16 || h > 8192)
                return fail(given + QStringLiteral("expected WIDTHxHEIGHT in pixels, each 16 to 8192, such as 1200x600"));
            o.width = w;
            o.height = h;
        } else if (name == QLatin1String("--spectrogram-range")) {
            // "0,120" gives top 0 and range 120. Anything other than two parts leaves `ok` false.
            // The negated range test also rejects NaN.
            const QStringList parts = value.split(QLatin1Char(','));
            bool ok = parts.size() == 2, ok2 = false;
            const double top = ok ? parts[0].toDouble(&ok) : 0, range = parts.size() == 2 ? parts[1].toDouble(&ok2) : 0;
            if (!ok || !ok2 || !std::isfinite(top) || !(range >= 10 && range <= 300))
                return fail(given + QStringLiteral("expected TOP,RANGE in dB, such as 0,120 (range 10 to 300)"));
            o.topDb = top;
            o.rangeDb = range;
        } else if (name == QLatin1String("--spectrogram-axis")) {
            if (value != QLatin1String("linear") && value != QLatin1String("log"))
                return fail(given + QStringLiteral("expected linear or log"));
            o.logAxis = value == QLatin1String("log");
        }
    }
    // --analyze alone produces nothing, so at least one output is required.
    if (o.spectrogramPng.isEmpty() && o.levelsCsv.isEmpty() && o.measureFile.isEmpty())
        return fail(QStringLiteral("--analyze needs an output: --spectrogram-png, --levels-csv or --measure"));
    // `a < b` compares the members' addresses, so each pair of outputs is checked once.
    const QString* outs[] = {&o.spectrogramPng, &o.levelsCsv, &o.measureFile};
    for (const QString* a : outs) {
        if (a->isEmpty()) continue;
        // No output may name the input file, which is still being read while the outputs are
        // written.
        if (SameFile(*a, o.inputFile)) return fail(QStringLiteral("%1 would overwrite the analysed file").arg(*a));
        for (const QString* b : outs)
            if (a < b && !b->isEmpty() && SameFile(*a, *b)) return fail(QStringLiteral("%1 is named twice").arg(*a));
    }
    return true;
}

// The offline options' lines for --help; the defaults it states are those of OfflineOptions.
QString OfflineUsage() {
    return QStringLiteral(
        "  --analyze FILE               analyse a whole sound file as fast as it can be\n"
        "                               read (no sound, no window) into the outputs:\n"
        "  --spectrogram-png OUT.png    its spectrogram with axes and a colour bar\n"
        "  --levels-csv OUT.csv         per 100 ms and channel: peak and RMS (dBFS),\n"
        "                               momentary and short-term loudness (LUFS)\n"
        "  --measure OUT.json           the figures over the whole file, with loudness\n"
        "                               (integrated, range, true peak)\n"
        "  --fft N, --window NAME       the transform (default 2048, hann)\n"
        "  --spectrogram-size WxH       the plot in pixels (default 1200x600)\n"
        "  --spectrogram-range TOP,RANGE  the colour map's dB span (default 0,120)\n"
        "  --spectrogram-axis AXIS      linear (default) or log frequency axis\n");
}

// For 1200x600 the image is 72 + 1200 + 16 + 18 + 70 = 1376 by 34 + 600 + 48 = 682 pixels. The
// left margin holds the frequency labels and the rotated axis title, and the bottom margin holds
// the time ticks and their label.
SpectrogramLayout SpectrogramLayoutFor(int width, int height) {
    SpectrogramLayout l;
    l.plotLeft = 72;
    l.plotTop = 34;
    l.plotWidth = width;
    l.plotHeight = height;
    l.imageWidth = l.plotLeft + width + 16 + 18 + 70;  // gap, colour bar, its labels
    l.imageHeight = l.plotTop + height + 48;
    return l;
}

namespace {

// Frames per sf_readf_float call; raw, inter and plane are all sized by it.
constexpr size_t kChunkFrames = 16384;

// A step of 1, 2 or 5 times a power of ten that gives about `count` ticks over `span`.
double NiceStep(double span, int count) {
    // For a span of 22050 Hz and 10 ticks, raw is 2205 and p is 1000. 1000 and 2000 fall short, so
    // the step is 5000.
    const double raw = span / std::max(count, 1);
    const double p = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * p >= raw) return m * p;
    return 10 * p;
}

// 5000 gives "5 k" and 250 gives "250"; four significant digits.
QString HzText(double hz) {
    if (hz >= 1000) return QString::number(hz / 1000, 'g', 4) + QStringLiteral(" k");
    return QString::number(hz, 'g', 4);
}

// An RMS in dBFS on the sine scale: a full-scale sine (RMS 1 / sqrt 2) reads 0.
double SineDb(double rms) { return AmplitudeDb(rms * std::sqrt(2.0)); }

// A non-finite level, such as silence in dB, becomes an empty CSV cell.
QString DbText(double v) {
    return std::isfinite(v) ? QString::number(v, 'f', 2) : QString();
}

// JSON has no infinity or NaN, so those values are written as null. Other values keep ten
// significant digits.
QByteArray JsonNumber(double v) {
    if (!std::isfinite(v)) return "null";
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.10g", v);
    return buf;
}

// An empty optional becomes null as well.
QByteArray JsonNumber(const std::optional<double>& v) { return v ? JsonNumber(*v) : QByteArray("null"); }

// Running totals for one channel over the whole file. min and max only mean something once n is
// above 0, because MeterPiece seeds them from the first sample.
struct ChannelStats {
    double sum = 0, sumSq = 0;
    double min = 0, max = 0;
    uint64_t n = 0, clipped = 0;
};

// A 40-character bar on stderr, shown only when stderr is a terminal and the file states its
// length.
class Progress {
public:
    explicit Progress(int64_t total) : m_total(total), m_on(::isatty(2) == 1 && total > 0) {}
    void Update(int64_t done) {
        if (!m_on) return;
        // Redraws only when the whole percentage changes. 8192 frames of 16384 gives 50%, which is
        // 20 '#' characters.
        const int pct = int(std::min<int64_t>(100, done * 100 / m_total));
        if (pct == m_last) return;
        m_last = pct;
        char bar[41];
        const int filled = pct * 40 / 100;
        for (int i = 0; i < 40; ++i) bar[i] = i < filled ? '#' : '.';
        bar[40] = 0;
        std::fprintf(stderr, "\r[%s] %3d%%", bar, pct);
        std::fflush(stderr);
    }
    void Done() {
        if (m_on && m_last >= 0) {
            // The bar line "[...] nnn%" is 47 characters wide, so 48 blanks erase it and the
            // cursor goes back to the line's start.
            std::fprintf(stderr, "\r%*s\r", 48, "");
            std::fflush(stderr);
        }
    }

private:
    int64_t m_total;
    bool m_on;
    int m_last = -1;
};

// Draws the spectrogram's pixels with axes, units and the colour bar.
QImage SpectrogramImage(const OfflineOptions& o, const SpectrogramRing& ring, const SpectrogramView& view,
                        double seconds, const QString& title) {
    const SpectrogramLayout l = SpectrogramLayoutFor(o.width, o.height);
    QImage image(l.imageWidth, l.imageHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    SpectrogramRows rows;
    rows.Configure(view, o.height);
    // One 32-bit pixel per plot point, rows `o.width` pixels apart.
    std::vector<uint32_t> px(size_t(o.width) * size_t(o.height));
    RenderSpectrogram(ring, rows, view, px.data(), o.width, o.width);
    // This QImage uses px's memory without copying it; px stays alive until the plot is drawn
    // below.
    const QImage plot(reinterpret_cast<const uchar*>(px.data()), o.width, o.height, o.width * 4, QImage::Format_RGB32);
    const int barLeft = l.plotLeft + o.width + 16, barWidth = 18;
    std::vector<uint32_t> bar(size_t(barWidth) * size_t(o.height));
    RenderColourBar(bar.data(), barWidth, o.height, barWidth);
    const QImage barImage(reinterpret_cast<const uchar*>(bar.data()), barWidth, o.height, barWidth * 4,
                          QImage::Format_RGB32);

    QPainter p(&image);
    p.drawImage(l.plotLeft, l.plotTop, plot);
    p.drawImage(barLeft, l.plotTop, barImage);
    QFont font = p.font();
    font.setPixelSize(11);
    p.setFont(font);
    p.setPen(Qt::black);
    // The frames are drawn one pixel outside the plot and the bar, so they cover no data.
    p.drawRect(l.plotLeft - 1, l.plotTop - 1, o.width + 1, o.height + 1);
    p.drawRect(barLeft - 1, l.plotTop - 1, barWidth + 1, o.height + 1);
    const QFontMetrics fm(font);
    const int bottom = l.plotTop + o.height;

    // Frequency axis.
    std::vector<double> ticks;
    if (o.logAxis) {
        // Ticks at 1, 2 and 5 times each decade inside the view. With loHz 20 and a rate of 48000
        // that gives 20, 50, 100 and so on up to 20000.
        for (double decade = 1; decade <= view.hiHz; decade *= 10)
            for (double m : {1.0, 2.0, 5.0})
                if (m * decade >= view.loHz && m * decade <= view.hiHz) ticks.push_back(m * decade);
    } else {
        // About one tick every 60 pixels, at least two. A 600-pixel plot asks for 10.
        const double step = NiceStep(view.hiHz - view.loHz, std::max(2, o.height / 60));
        // The first tick is the first step multiple at or above loHz. The 1e-9 keeps a tick that
        // lands exactly on hiHz despite rounding.
        for (double f = std::ceil(view.loHz / step) * step; f <= view.hiHz + 1e-9; f += step) ticks.push_back(f);
    }
    for (double f : ticks) {
        // FrequencyToX's result is measured up from the plot's bottom edge, so low frequencies sit
        // at the bottom.
        const int y = bottom - int(std::lround(FrequencyToX(f, view.loHz, view.hiHz, o.height, o.logAxis)));
        p.drawLine(l.plotLeft - 5, y, l.plotLeft - 1, y);
        const QString text = HzText(f);
        p.drawText(l.plotLeft - 8 - fm.horizontalAdvance(text), y + fm.ascent() / 2 - 1, text);
    }
    p.save();
    // The label's origin moves to the left margin's middle and turns a quarter turn, so the text
    // reads upward.
    p.translate(14, l.plotTop + o.height / 2);
    p.rotate(-90);
    const QString fLabel = QStringLiteral("Frequency (Hz)");
    p.drawText(-fm.horizontalAdvance(fLabel) / 2, 0, fLabel);
    p.restore();

    // Time axis.
    if (seconds > 0) {
        // About one tick every 100 pixels. 30 s over 1200 pixels gives a raw step of 2.5, so ticks
        // fall every 5 s from 0 to 30.
        const double step = NiceStep(seconds, std::max(2, o.width / 100));
        for (double t = 0; t <= seconds + 1e-9; t += step) {
            const int x = l.plotLeft + int(std::lround(t / seconds * o.width));
            p.drawLine(x, bottom + 1, x, bottom + 5);
            const QString text = QString::number(t, 'g', 6);
            p.drawText(x - fm.horizontalAdvance(text) / 2, bottom + 7 + fm.ascent(), text);
        }
    }
    const QString tLabel = QStringLiteral("Time (s)");
    p.drawText(l.plotLeft + o.width / 2 - fm.horizontalAdvance(tLabel) / 2, bottom + 24 + fm.ascent(), tLabel);

    // Colour bar, in dB.
    const double barStep = NiceStep(o.rangeDb, std::max(2, o.height / 50));
    // Ticks from the bar's floor (topDb - rangeDb) up to topDb, about 50 pixels apart. For 0,120
    // and 600 pixels the step is 10, from -120 to 0.
    for (double v = std::ceil((o.topDb - o.rangeDb) / barStep) * barStep; v <= o.topDb + 1e-9; v += barStep) {
        // The floor maps to the bar's last row (bottom - 1) and topDb maps to plotTop.
        const int y = bottom - 1 - int(std::lround((v - (o.topDb - o.rangeDb)) / o.rangeDb * (o.height - 1)));
        p.drawLine(barLeft + barWidth, y, barLeft + barWidth + 4, y);
        p.drawText(barLeft + barWidth + 7, y + fm.ascent() / 2 - 1, QString::number(v, 'g', 5));
    }
    p.drawText(barLeft, l.plotTop - 8, QStringLiteral("dBFS"));
    p.drawText(l.plotLeft, l.plotTop - 12, title);
    p.end();
    return image;
}

// Writes `bytes` into a new OutputFile and keeps it in `staged` for CommitOutputs. On failure
// `error` carries OutputFile's reason and nothing is added.
bool Stage(const QString& path, const QByteArray& bytes, std::vector<std::unique_ptr<OutputFile>>& staged,
           QString* error) {
    auto file = std::make_unique<OutputFile>(path);
    if (!file->Open(error)) return false;
    file->Device()->write(bytes);
    if (!file->Finish(error)) return false;
    staged.push_back(std::move(file));
    return true;
}

}  // namespace

namespace {

using SndFile = std::unique_ptr<SNDFILE, int (*)(SNDFILE*)>;

// One offline analysis of a file: read once in chunks, measured, metered
// and transformed as it goes, then the outputs staged and put in place
// together. Everything it needs is allocated before the file is read.
class OfflineRun {
public:
    // Only a reference to the options is kept; RunOfflineAnalysis keeps them alive for the whole
    // run.
    explicit OfflineRun(const OfflineOptions& o) : o(o) {}
    // 0, or 1 with the message told.
    int Run();

private:
    bool Open();
    bool Configure();
    void ConfigureLevels();
    void FlushColumn();
    void EmitRow(double endS);
    void DrainCsv(bool all);
    void Feed(size_t frames, bool zeros);
    void Transform(int64_t at);
    void Meter(size_t frames);
    void MeterPiece(int c, size_t off, size_t take, double endS);
    bool Read();
    bool StageSpectrogram();
    QByteArray ChannelJson(int c, double& truePeak, QByteArray& perChannel);
    QByteArray MeasureJson();
    // Tells the message and returns false; Run turns that into exit status 1.
    bool Fail(const QString& message) {
        Message(message);
        return false;
    }

    const OfflineOptions& o;
    QString error;
    QFileInfo info;
    SndFile file{nullptr, sf_close};
    // Only the first two of the file's channels are analysed; the others are skipped when the
    // chunk is split up.
    int fileChannels = 0, channels = 0;
    double rate = 0;
    int64_t totalFrames = 0;
    // Meters serve both the levels and the measurements; transforms serve both the spectrogram and
    // the measurements.
    bool wantSpectrogram = false, wantLevels = false, wantMeasure = false, wantMeters = false, wantSpectrum = false;

    // FFT size, its n / 2 + 1 power bins, and the stream frames between transforms.
    int n = 0, bins = 0, hop = 0;
    SpectrumAnalyzer analyzer;
    // A circular buffer of n samples per channel, indexed by stream frame modulo n.
    std::vector<std::vector<double>> ring;
    std::vector<double> frame;
    // Per-channel power sums over the whole file (measurements); columnSum sums every channel for
    // the current spectrogram column.
    std::vector<std::vector<double>> fileSum;
    std::vector<double> columnSum;
    int64_t fileFrames = 0;  // transforms in fileSum
    // Transforms in the current column, and the index of the column being filled.
    int columnFrames = 0, column = 0;
    SpectrogramRing columns;
    std::vector<double> silence;

    std::vector<ChannelMeter> meters;
    Loudness loudness;
    std::vector<ChannelStats> stats;
    // Per-channel sums of squares for the current 100 ms row, cleared by EmitRow.
    std::vector<double> intervalSumSq;
    int64_t interval = 1;
    QByteArray csv;
    // The levels go to their file as they come (staged until all outputs
    // are ready), so a long file keeps no rows in memory.
    std::unique_ptr<OutputFile> csvFile;

    // raw holds interleaved frames of all file channels. inter holds the analysed channels
    // interleaved, for loudness. plane holds one array per analysed channel, for meters and the
    // ring.
    std::vector<float> raw, inter;
    std::vector<std::vector<float>> plane;
    int64_t pos = 0;      // frames read
    int64_t nextEnd = 0;  // end of the next transform
    int64_t intervalFrames = 0;
    int64_t pad = 0;
    int64_t vpos = 0;  // frames fed into the ring, padding included
    std::vector<std::unique_ptr<OutputFile>> staged;
};

// Output paths are checked before the input is opened, so a bad output fails before any reading
// starts.
bool OfflineRun::Open() {
    for (const QString* path : {&o.spectrogramPng, &o.levelsCsv, &o.measureFile})
        if (!path->isEmpty() && !CheckOutputPath(*path, &error)) return Fail(error);
    info = QFileInfo(o.inputFile);
    if (!info.exists()) return Fail(QStringLiteral("cannot read %1: no such file").arg(o.inputFile));
    if (!info.isFile()) return Fail(QStringLiteral("cannot read %1: not a regular file").arg(o.inputFile));
    SF_INFO sfInfo{};
    file.reset(sf_open(QFile::encodeName(o.inputFile).constData(), SFM_READ, &sfInfo));
    if (!file)
        return Fail(QStringLiteral("cannot read %1: %2").arg(o.inputFile, SoundFileReason(nullptr)));
    fileChannels = sfInfo.channels;
    channels = std::min(fileChannels, 2);
    rate = sfInfo.samplerate;
    // A file that does not state its length gives 0. Column placement in Transform and the
    // progress bar then stay off.
    totalFrames = sfInfo.frames > 0 ? int64_t(sfInfo.frames) : 0;
    if (channels < 1 || rate < 1) return Fail(QStringLiteral("cannot read %1: it holds no sound").arg(o.inputFile));
    wantSpectrogram = !o.spectrogramPng.isEmpty();
    wantLevels = !o.levelsCsv.isEmpty();
    wantMeasure = !o.measureFile.isEmpty();
    wantMeters = wantLevels || wantMeasure;
    wantSpectrum = wantSpectrogram || wantMeasure;
    return true;
}

// The analysis state, all allocated here.
bool OfflineRun::Configure() {
    // The transform size and its bins; every buffer below is sized from these.
    n = o.spectrum.size;
    bins = n / 2 + 1;
    analyzer.Configure({.size = n, .window = o.spectrum.window});
    hop = n;
    // About one transform per column, kept between 1 and n so no sample goes untransformed. 480000
    // frames over 1200 columns gives 400, and 600 frames gives 0, raised to 1.
    if (wantSpectrogram && totalFrames > 0) hop = int(std::clamp<int64_t>(totalFrames / o.width, 1, n));
    ring.assign(size_t(channels), std::vector<double>(size_t(n), 0.0));
    frame.assign(size_t(n), 0.0);
    fileSum.assign(size_t(channels), std::vector<double>(size_t(bins), 0.0));
    columnSum.assign(size_t(bins), 0.0);
    if (wantSpectrogram) columns.Configure(bins, o.width);
    silence.assign(size_t(bins), 0.0);
    meters.resize(size_t(channels));
    // clipLevel 32767/32768 is the largest 16-bit sample as a float; MeterPiece counts clipping at
    // the same level.
    for (auto& m : meters) m.Configure({.rmsTimeConstantS = kFastS, .peakHoldS = 0, .clipLevel = 32767.0 / 32768}, rate);
    if (wantMeters && !loudness.Configure(channels, rate, wantLevels))
        return Fail(QStringLiteral("cannot analyse %1: the loudness meter refuses its format").arg(o.inputFile));
    stats.resize(size_t(channels));
    intervalSumSq.assign(size_t(channels), 0.0);
    // Frames per 100 ms row: 4800 at 48 kHz, 4410 at 44.1 kHz, and never below 1.
    interval = std::max<int64_t>(1, std::llround(rate * 0.1));
    if (wantLevels) {
        ConfigureLevels();
        // The levels file is opened before reading, so an unwritable path fails at once and rows
        // can be written as they come.
        csvFile = std::make_unique<OutputFile>(o.levelsCsv);
        if (!csvFile->Open(&error)) return Fail(error);
    }
    raw.resize(kChunkFrames * size_t(fileChannels));
    inter.resize(kChunkFrames * size_t(channels));
    plane.assign(size_t(channels), std::vector<float>(kChunkFrames));
    // The first transform is taken once the ring has received n frames.
    nextEnd = n;
    // For the spectrogram the stream is the file with n / 2 zeros before
    // and after it, so transform centres run from the file's first frame to
    // its last and every column gets at least one.
    pad = wantSpectrogram ? n / 2 : 0;
    // The ring is already zero, so starting the stream position at pad stands in for the leading n
    // / 2 zeros without feeding them.
    vpos = pad;
    return true;
}

// The levels file's header.
void OfflineRun::ConfigureLevels() {
    // For stereo the header is time_s, then the four left_ columns, then the four right_ columns;
    // mono files get only the left ones.
    csv = "time_s";
    const char* names[] = {"left", "right"};
    for (int c = 0; c < channels; ++c)
        for (const char* col : {"peak_dbfs", "rms_dbfs", "momentary_lufs", "short_term_lufs"})
            csv += QByteArray(",") + names[c] + "_" + col;
    csv += "\n";
}

// columnSum adds every channel for each transform, so dividing by columnFrames * channels gives
// the mean power per transform and channel. A column no transform reached shows silence.
void OfflineRun::FlushColumn() {
    if (columnFrames > 0) {
        for (double& v : columnSum) v /= double(columnFrames) * channels;
        columns.Push(columnSum, 0);
    } else {
        columns.Push(silence, 0);
    }
    std::fill(columnSum.begin(), columnSum.end(), 0.0);
    columnFrames = 0;
    ++column;
}

// Rows are written once 64 KiB are buffered, or everything is written when `all` is set at the
// end.
void OfflineRun::DrainCsv(bool all) {
    if (csvFile && (all || csv.size() >= 65536)) {
        csvFile->Device()->write(csv);  // a failed write is told by Finish
        csv.clear();
    }
}

// A row's time is its end with one decimal. Its RMS comes from the row's own sum of squares, which
// is then cleared.
void OfflineRun::EmitRow(double endS) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1f", endS);
    csv += buf;
    for (int c = 0; c < channels; ++c) {
        const auto iv = meters[size_t(c)].TakeInterval();
        const double rms = intervalFrames > 0 ? std::sqrt(intervalSumSq[size_t(c)] / double(intervalFrames)) : 0.0;
        intervalSumSq[size_t(c)] = 0;
        for (double v : {AmplitudeDb(iv.samplePeak), SineDb(rms), loudness.Momentary(c), loudness.ShortTerm(c)}) {
            csv += ',';
            csv += DbText(v).toLatin1();
        }
    }
    csv += '\n';
    intervalFrames = 0;
    DrainCsv(false);
}

// The transforms: the ring holds the newest n samples of each channel; a
// transform is taken every `hop` samples of the stream.
void OfflineRun::Feed(size_t frames, bool zeros) {
    // Each frame goes to slot at % n. When at + 1 reaches nextEnd, the ring holds frames at - n +
    // 1 to at. With n = 2048 and pad 1024, the first transform comes at at = 2047, after 1024 file
    // frames.
    for (size_t i = 0; i < frames; ++i) {
        const int64_t at = vpos++;
        const size_t slot = size_t(at % n);
        for (int c = 0; c < channels; ++c) ring[size_t(c)][slot] = zeros ? 0.0 : plane[size_t(c)][i];
        if (at + 1 != nextEnd) continue;
        nextEnd += hop;
        Transform(at);
    }
}

// The transform of the ring ending at stream frame `at`.
void OfflineRun::Transform(int64_t at) {
    // Stream frame at + 1 - n / 2, less the leading padding. In the example above it is 2048 -
    // 1024 - 1024 = 0, the file's first frame.
    const int64_t centre = at + 1 - n + n / 2 - pad;  // in file frames
    if (wantSpectrogram && totalFrames > 0) {
        // With a centre of 240000 in a 480000-frame file and 1200 columns, the target is column
        // 600. Columns skipped on the way are flushed, empty ones as silence.
        const int target = int(std::clamp<int64_t>(centre * o.width / totalFrames, 0, o.width - 1));
        while (column < target) FlushColumn();
    }
    for (int c = 0; c < channels; ++c) {
        // Slot (at + 1) % n holds the oldest sample, so two copies unroll the ring oldest first.
        // With n = 8 and at = 10, slots 3 to 7 come before slots 0 to 2.
        const size_t first = size_t((at + 1) % n);  // the oldest sample's slot
        std::copy(ring[size_t(c)].begin() + long(first), ring[size_t(c)].end(), frame.begin());
        std::copy(ring[size_t(c)].begin(), ring[size_t(c)].begin() + long(first), frame.begin() + long(size_t(n) - first));
        analyzer.Process(frame, 0);
        const auto power = analyzer.Latest();
        if (wantMeasure)
            for (int k = 0; k < bins; ++k) fileSum[size_t(c)][size_t(k)] += power[size_t(k)];
        if (wantSpectrogram)
            for (int k = 0; k < bins; ++k) columnSum[size_t(k)] += power[size_t(k)];
    }
    // Counted once per transform, not once per channel, which is why FlushColumn and ChannelJson
    // divide as they do.
    ++fileFrames;
    ++columnFrames;
}

// `take` samples of channel c from `off` go to the meter and the file totals. Their squares are
// summed once and added both to the file total and to the current row.
void OfflineRun::MeterPiece(int c, size_t off, size_t take, double endS) {
    const std::span<const float> piece(&plane[size_t(c)][off], take);
    meters[size_t(c)].Process(piece, endS);
    ChannelStats& s = stats[size_t(c)];
    double sq = 0;
    for (float v : piece) {
        // The first sample seeds min and max, so a file of negative samples gets its true maximum.
        if (s.n == 0) s.min = s.max = v;
        s.sum += v;
        sq += double(v) * v;
        s.min = std::min<double>(s.min, v);
        s.max = std::max<double>(s.max, v);
        if (std::abs(v) >= 32767.0f / 32768) ++s.clipped;
        ++s.n;
    }
    s.sumSq += sq;
    intervalSumSq[size_t(c)] += sq;
}

// Meters and loudness over a chunk, split at the 100 ms marks.
void OfflineRun::Meter(size_t frames) {
    // No piece crosses a 100 ms mark. With interval 4800, 3000 frames already in the row and a
    // 16384-frame chunk, the pieces are 1800, 4800, 4800, 4800 and 184.
    size_t off = 0;
    while (off < frames) {
        const size_t take = size_t(std::min<int64_t>(int64_t(frames - off), interval - intervalFrames));
        const double endS = double(pos + int64_t(off + take)) / rate;
        for (int c = 0; c < channels; ++c) MeterPiece(c, off, take, endS);
        loudness.Add(std::span<const float>(&inter[off * size_t(channels)], take * size_t(channels)));
        intervalFrames += int64_t(take);
        off += take;
        // The row counter is reset even without a levels file, so the measurements-only run still
        // splits at the same marks.
        if (intervalFrames == interval && wantLevels) EmitRow(endS);
        if (intervalFrames == interval) intervalFrames = 0;
    }
}

// Reads until sf_readf_float returns nothing, which happens both at the end and on a read error;
// sf_error below tells the two apart.
bool OfflineRun::Read() {
    Progress progress(totalFrames);
    for (;;) {
        const sf_count_t got = sf_readf_float(file.get(), raw.data(), sf_count_t(kChunkFrames));
        if (got <= 0) break;
        const size_t frames = size_t(got);
        for (size_t i = 0; i < frames; ++i)
            for (int c = 0; c < channels; ++c) {
                const float v = raw[i * size_t(fileChannels) + size_t(c)];
                plane[size_t(c)][i] = v;
                inter[i * size_t(channels) + size_t(c)] = v;
            }
        if (wantMeters) Meter(frames);
        if (wantSpectrum) Feed(frames, false);
        // pos moves only after Meter and Feed, because Meter times its pieces from the chunk's
        // start at pos.
        pos += int64_t(frames);
        progress.Update(pos);
    }
    progress.Done();
    // n / 2 trailing zeros, so the transforms centred on the last frames are also taken.
    if (wantSpectrogram) Feed(size_t(pad), true);
    if (sf_error(file.get()) != SF_ERR_NO_ERROR)
        return Fail(QStringLiteral("cannot read %1: %2").arg(o.inputFile, SoundFileReason(file.get())));
    // A shorter last row ends at the file's last frame.
    if (wantLevels && intervalFrames > 0) EmitRow(double(pos) / rate);
    return true;
}

// Columns after the last transform are pushed, the last partial column first. The log axis starts
// at 20 Hz and both axes end at half the rate.
bool OfflineRun::StageSpectrogram() {
    while (column < o.width) FlushColumn();
    const SpectrogramView view{.rate = rate, .fftSize = n, .loHz = o.logAxis ? 20.0 : 0.0, .hiHz = rate / 2,
                               .logarithmic = o.logAxis, .topDb = o.topDb, .rangeDb = o.rangeDb};
    const QString title = QStringLiteral("%1  (%2-point %3, %4 Hz)")
                              .arg(info.fileName())
                              .arg(n)
                              .arg(QString::fromStdString(std::string(WindowName(o.spectrum.window))))
                              .arg(rate);
    // The time axis spans the frames actually read, not the length the header stated.
    const QImage image = SpectrogramImage(o, columns, view, double(pos) / rate, title);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // The PNG is encoded in memory and staged like the other outputs.
    if (!image.save(&buffer, "PNG"))
        return Fail(QStringLiteral("cannot write %1: the image could not be made").arg(o.spectrogramPng));
    if (!Stage(o.spectrogramPng, png, staged, &error)) return Fail(error);
    return true;
}

// Channel `c`'s object of the measurements file.
QByteArray OfflineRun::ChannelJson(int c, double& truePeak, QByteArray& perChannel) {
    // The file's power sums are divided in place into the mean per transform, so this runs once
    // per channel. truePeak collects the largest true peak of all channels for the loudness
    // object.
    const ChannelStats& s = stats[size_t(c)];
    const ChannelMeter& m = meters[size_t(c)];
    const double rms = s.n ? std::sqrt(s.sumSq / double(s.n)) : 0.0;
    std::vector<double>& sum = fileSum[size_t(c)];
    if (fileFrames > 0)
        for (double& v : sum) v /= double(fileFrames);
    const DistortionFigures d = fileFrames > 0 ? AnalyseDistortion(sum, analyzer.Window(), rate) : DistortionFigures{};
    truePeak = std::max(truePeak, m.TruePeak());
    QByteArray j;
    auto field = [&](const char* key, const QByteArray& v, bool first = false) {
        j += first ? "{" : ", ";
        j += "\"";
        j += key;
        j += "\": ";
        j += v;
    };
    field("rms_dbfs", JsonNumber(SineDb(rms)), true);
    field("sample_peak_dbfs", JsonNumber(AmplitudeDb(m.SamplePeak())));
    field("true_peak_dbtp", JsonNumber(AmplitudeDb(m.TruePeak())));
    field("mean", s.n ? JsonNumber(s.sum / double(s.n)) : QByteArray("null"));
    field("min", s.n ? JsonNumber(s.min) : QByteArray("null"));
    field("max", s.n ? JsonNumber(s.max) : QByteArray("null"));
    // The largest absolute sample over the RMS; a silent channel gives null.
    field("crest", rms > 0 ? JsonNumber(std::max(std::abs(s.min), std::abs(s.max)) / rms) : QByteArray("null"));
    field("clipped_samples", QByteArray::number(qulonglong(s.clipped)));
    field("fundamental_hz", d.fundamental ? JsonNumber(d.fundamental->frequencyHz) : QByteArray("null"));
    field("fundamental_dbfs", d.fundamental ? JsonNumber(d.fundamental->Dbfs()) : QByteArray("null"));
    field("thd_db", JsonNumber(d.thdDb));
    field("thdn_db", JsonNumber(d.thdnDb));
    field("snr_db", JsonNumber(d.snrDb));
    field("sinad_db", JsonNumber(d.sinadDb));
    j += "}";
    perChannel += QByteArray(c ? ", " : "") + "{\"sample_peak_dbfs\": " + JsonNumber(AmplitudeDb(m.SamplePeak())) +
                  ", \"true_peak_dbtp\": " + JsonNumber(AmplitudeDb(m.TruePeak())) + "}";
    return j;
}

// "left" and "right" are always present, and "right" is null for a mono file. Frames and duration
// count what was read.
QByteArray OfflineRun::MeasureJson() {
    QByteArray j = "{\n \"file\": {\"rate\": " + JsonNumber(rate) + ", \"channels\": " +
                   QByteArray::number(fileChannels) + ", \"frames\": " + QByteArray::number(qint64(pos)) +
                   ", \"duration_s\": " + JsonNumber(double(pos) / rate) + "}";
    const char* names[] = {"left", "right"};
    double truePeak = 0;
    QByteArray perChannel;
    for (int c = 0; c < 2; ++c) {
        j += ",\n \"";
        j += names[c];
        j += "\": ";
        j += c >= channels ? QByteArray("null") : ChannelJson(c, truePeak, perChannel);
    }
    j += ",\n \"loudness\": {\"integrated_lufs\": " + JsonNumber(loudness.Integrated()) +
         ", \"range_lu\": " + JsonNumber(loudness.Range()) + ", \"true_peak_dbtp\": " +
         JsonNumber(AmplitudeDb(truePeak)) + ", \"channels\": [" + perChannel + "]}\n}\n";
    return j;
}

// Outputs are staged in turn and CommitOutputs puts them all in place at the end, so a failure at
// any step leaves none of them in place. "Fail(error), 1" tells the message and yields 1.
int OfflineRun::Run() {
    if (!Open() || !Configure() || !Read()) return 1;
    if (wantSpectrogram && !StageSpectrogram()) return 1;
    if (csvFile) {
        DrainCsv(true);
        if (!csvFile->Finish(&error)) return Fail(error), 1;
        staged.push_back(std::move(csvFile));
    }
    if (wantMeasure && !Stage(o.measureFile, MeasureJson(), staged, &error)) return Fail(error), 1;
    std::vector<OutputFile*> all;
    for (const auto& f : staged) all.push_back(f.get());
    if (!CommitOutputs(all, &error)) return Fail(error), 1;
    return 0;
}

}  // namespace

// Returns 0 when every requested output is in place, otherwise 1 after the reason has gone to
// stderr.
int RunOfflineAnalysis(const OfflineOptions& o) {
    OfflineRun run(o);
    return run.Run();
}
