#include "app/ScriptedOutputs.h"

#include <QBuffer>
#include <QImage>
#include <QPixmap>
#include <cstdio>
#include <sys/resource.h>

#include "app/Printing.h"
#include "app/ScopeExport.h"
#include "audio/Engine.h"
#include "platform/FileNames.h"
#include "scope/VantorView.h"

// The message's first line: the form's messages add a second one for the
// window's user only (what user input a message quotes has its control
// characters escaped, so it is never cut there).
void PrintMessage(const QString& message) {
    const QString line = message.section(QLatin1Char('\n'), 0, 0);
    std::fprintf(stderr, "vantor: %s\n", EncodeFileName(PrintableText(line)).constData());
    std::fflush(stderr);
}

namespace {

bool WriteScreenshot(CVantorView& view, QIODevice& device, QString* error) {
    // Encoded in memory first: libpng would print its own message on stderr
    // for a failed write (a full disk); the device reports that instead.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!view.grab().toImage().save(&buffer, "PNG")) {
        if (error) *error = QStringLiteral("the image could not be encoded");
        return false;
    }
    if (device.write(png) == png.size()) return true;
    if (error) *error = device.errorString();
    return false;
}

long PeakRssKib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;  // KiB on Linux
}

}  // namespace

bool WritesFiles(const ScriptedOptions& options) {
    return !options.outputFile.isEmpty() || !options.pdfFile.isEmpty() || !options.screenshotFile.isEmpty() ||
           options.HasExport() || !options.analyzer.measureFile.isEmpty() ||
           !options.analyzer.spectrumCsvFile.isEmpty() || !options.analyzer.screenshotFile.isEmpty();
}

BlockShortfall ShortfallOf(const DuplexEngine& engine, const PcmFormat& f, double captureSeconds) {
    BlockShortfall r;
    const uint32_t blockBytes = engine.BlockBytes();
    if (blockBytes == 0) return r;
    r.expected = uint64_t(captureSeconds * f.avgBytesPerSec) / blockBytes;
    const uint64_t allowance = 1 + uint64_t(0.3 * f.avgBytesPerSec) / blockBytes;
    const uint64_t got = engine.Counters().blocksTransferred + engine.Counters().blocksLost;
    if (r.expected > got + allowance) r.missing = r.expected - got;
    // Blocks of stretches the server held the input up count as missing
    // too, though it may have handed something over for them afterwards.
    const InputHoldUps held = engine.InputStats();
    r.heldUpSeconds = double(held.totalUs) / 1e6;
    r.holdUps = held.count;
    const auto heldBlocks = uint64_t(r.heldUpSeconds * f.avgBytesPerSec) / blockBytes;
    r.missing = std::max(r.missing, std::min(heldBlocks, r.expected));
    return r;
}

PcmFormat RunFormatOf(const CVantorView& view) {
    if (view.Model().m_measuringFormat.rate != 0) return view.Model().m_measuringFormat;
    return PcmFormat::FromSelection(view.Model().m_signal.m_rateIndex, view.Model().m_signal.m_stereo,
                                    view.Model().m_signal.m_sixteenBit);
}

void PrintStatsLine(const CVantorView& view, DuplexEngine& engine, double captureSeconds) {
    const PcmFormat f = RunFormatOf(view);
    const BlockShortfall shortfall = ShortfallOf(engine, f, captureSeconds);
    const EngineCounters& c = engine.Counters();
    const MonitorCounters m = engine.MonitorStats();
    auto u = [](uint64_t v) { return static_cast<unsigned long long>(v); };
    std::printf("stats: blocks=%llu expected=%llu ticks=%llu peak_rss_kib=%ld seconds=%.3f lost=%llu "
                "restarts=%llu underruns=%llu server_underflows=%llu server_overflows=%llu missing=%llu\n",
                u(c.blocksTransferred), u(shortfall.expected), u(view.TicksDrawn()), PeakRssKib(), captureSeconds,
                u(c.blocksLost), u(c.restarts), u(m.underruns), u(m.serverUnderflows), u(m.serverOverflows),
                u(shortfall.missing));
    // A measuring format, and the server's resampling, are told on a line
    // of their own (the classic line keeps its form).
    if (!f.IsSupported() || engine.ResampledByServer()) {
        std::printf("stats: format=%u,%s,%u clipped=%llu refused=%llu", f.rate, qPrintable(SampleName(f.sample)),
                    unsigned(f.channels), u(c.samplesClipped), u(c.blocksRefused));
        if (engine.ResampledByServer())
            std::printf(" resampled by the server: device at %u Hz", engine.InputDeviceFormat().rate);
        std::printf("\n");
    }
    std::fflush(stdout);
}

QString CaptureFailure(const ScriptedOptions& options, const CVantorView& view, const DuplexEngine& engine,
                       double captureSeconds) {
    // Sound that was lost on the way makes the run a failure.
    if (const uint64_t lost = engine.Counters().blocksLost; lost != 0)
        return QStringLiteral("%1 sound blocks were lost: the capture ring overran before they could be moved")
            .arg(lost);
    // So does sound missed while the sound server was away (told before
    // the blocks it kept from arriving, which it caused): the run
    // reconnected and went on, but nothing was captured in between, and
    // files written from it would hide the gap.
    if (const uint64_t restarts = engine.Counters().restarts; restarts != 0 && WritesFiles(options))
        return QStringLiteral("sound was lost while the sound server was away (the run reconnected %1 time(s)); "
                              "no files were written")
            .arg(restarts);
    // And sound that never arrived (the server or the input held up
    // through the end, or an input faster than can be read): files made
    // from the run would pass the gap off as the sound. A run without files
    // tells of it and goes on.
    const BlockShortfall shortfall = ShortfallOf(engine, RunFormatOf(view), captureSeconds);
    if (shortfall.holdUps != 0) {
        const QString what = QStringLiteral("the sound server held the input up for %1 s in all (%2 time(s)) during "
                                            "the run: the sound of that time did not arrive as it was played")
                                 .arg(shortfall.heldUpSeconds, 0, 'f', 1)
                                 .arg(shortfall.holdUps);
        if (WritesFiles(options)) return what + QStringLiteral("; no files were written");
        PrintMessage(what);
    } else if (shortfall.missing != 0) {
        const QString what = QStringLiteral("%1 of the %2 sound blocks the run's %3 s hold never arrived")
                                 .arg(shortfall.missing)
                                 .arg(shortfall.expected)
                                 .arg(captureSeconds, 0, 'f', 1);
        if (WritesFiles(options)) return what + QStringLiteral("; no files were written");
        PrintMessage(what);
    }
    // The monitor's device removed during the run: the server moved the
    // monitor elsewhere, so it was not heard where it was asked to play;
    // for a run with files that is sound lost.
    if (const uint64_t moves = engine.MonitorStats().deviceMoves; moves != 0) {
        const QString device = options.outputDevice.isEmpty()
                                   ? QStringLiteral("the default output device")
                                   : QStringLiteral("the output device %1").arg(options.outputDevice);
        const QString what = QStringLiteral("the monitor left %1 during the run (the sound server moved it to "
                                            "another device: it was removed or the stream was moved)")
                                 .arg(device);
        if (WritesFiles(options)) return what + QStringLiteral("; no files were written");
        PrintMessage(what);
    }
    return {};
}

bool WriteFormFiles(CVantorView& view, FormFiles& files, std::vector<OutputFile*>& outputs, QString* error) {
    const std::pair<OutputFile*, bool (*)(CVantorView&, QIODevice&, QString*)> drawn[] = {
        {&files.pdf, [](CVantorView& v, QIODevice& d, QString* e) { return WritePagePdf(v.Model(), d, e); }},
        {&files.screenshot, WriteScreenshot},
        {&files.svg,
         [](CVantorView& v, QIODevice& d, QString* e) { return WriteScopeExport(ScopeExport::PanesSvg, v.Model(), d, e); }},
        {&files.csv,
         [](CVantorView& v, QIODevice& d, QString* e) { return WriteScopeExport(ScopeExport::BlockCsv, v.Model(), d, e); }},
        {&files.spectrumCsv,
         [](CVantorView& v, QIODevice& d, QString* e) { return WriteScopeExport(ScopeExport::SpectrumCsv, v.Model(), d, e); }},
    };
    for (const auto& [file, write] : drawn) {
        if (file->Path().isEmpty()) continue;
        if (!file->Open(error)) return false;
        QString why;
        if (!write(view, *file->Device(), &why)) {
            if (error) *error = QStringLiteral("cannot write %1: %2").arg(file->Path(), why);
            return false;
        }
        if (!file->Finish(error)) return false;  // checked now: the first failure is told
        outputs.push_back(file);
    }
    return true;
}
