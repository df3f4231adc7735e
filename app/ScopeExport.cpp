/*
 * Turns the scope's state into export files: a picture of the time and frequency panes as PNG or
 * SVG, the shown block as CSV or WAV, and the drawn spectrum as CSV. ScopeExportTypes lists each
 * kind with its command, title, filter, extension and default file name, and ScopeExportForCommand
 * finds a kind by command id. WriteScopeExport writes any kind but WAV to an already open device,
 * while ExportScopeFile writes by path through an OutputFile, or a WavFileWriter for WAV, and
 * commits only after a successful write. PNG and SVG both draw through DrawPanesPicture, so they
 * show the same picture.
 */
#include "app/ScopeExport.h"

#include <QBuffer>
#include <QFileInfo>
#include <QPainter>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <span>

#include "audio/SoundLayer.h"
#include "audio/WavFileWriter.h"
#include "frequency/FreqFormat.h"
#include "frequency/FrequencyPane.h"
#include "platform/OutputFile.h"
#include "platform/PaneSurface.h"
#include "platform/QPainterSurface.h"
#include "platform/SvgDrawing.h"
#include "resources/ShellResources.h"
#include "scope/ScopeModel.h"
#include "timedomain/SignalAnalysis.h"
#include "timedomain/TimePane.h"

namespace {

constexpr Rgb kWhite{255, 255, 255};
// Elements of the spectrum the frequency pane draws from.
constexpr int kDrawnSpectrumElements = 256;

// The shortest text that reads back as the same double.
void AppendNumber(QByteArray& out, double v) {
    // 32 bytes hold any shortest double form, and to_chars ignores the locale, so the decimal
    // point is always a dot.
    char buf[32];
    const auto result = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, int(result.ptr - buf));
}

// Seconds of sample `k` at `rate` in fixed notation, with two decimals more
// than a sample period needs to tell one sample from the next (7 at 44100
// Hz: 0.0000227), so every time reads within a hundredth of a period.
void AppendSeconds(QByteArray& out, int k, double rate) {
    // A rate of exactly 1000 Hz gives ceil(3) + 2 = 5 decimals and 8000 Hz gives 4 + 2 = 6; the
    // clamp keeps odd rates within 1 to 12 decimals.
    const int decimals = std::clamp(int(std::ceil(std::log10(rate))) + 2, 1, 12);
    char buf[48];
    const int n = std::snprintf(buf, sizeof buf, "%.*f", decimals, k / rate);
    out.append(buf, n);
}

// A channel's column as the time pane would draw it: the drawn array for
// the shown channel, the other one coupled the same way.
std::vector<double> ColumnOf(const ScopeModel& scope, int channel) {
    constexpr int n = ScopeModel::kSampleCount;
    // The shown channel takes the pane's own samples unchanged; the other is copied from its raw
    // buffer and coupled only when AC coupling is on.
    if (channel == scope.m_signal.m_channel)
        return {scope.ShownSamples(), scope.ShownSamples() + n};
    // Channel 0 reads the left buffer; any other value reads the right.
    const double* own = channel == 0 ? scope.m_left : scope.m_right;
    std::vector<double> column(own, own + n);
    if (scope.m_acCoupling)
        timedomain::CoupleAc(std::span(own, n), column,
                             timedomain::CoupledCount(scope.m_signal.m_sixteenBit != 0, n));
    return column;
}

bool WritePng(const ScopeModel& scope, QIODevice& device, QString* error) {
    // Encoded in memory first, so a failed write is the device's to report
    // (libpng would print its own message).
    QByteArray png;
    QBuffer buffer(&png);
    // The buffer writes into `png`, which grows as the encoder writes.
    buffer.open(QIODevice::WriteOnly);
    if (!PanesImage(scope).save(&buffer, "PNG")) {
        if (error) *error = QStringLiteral("the image could not be encoded");
        return false;
    }
    // A short write counts as a failure as well as an error.
    if (device.write(png) == png.size()) return true;
    if (error) *error = device.errorString();
    return false;
}

bool WriteBytes(const QByteArray& bytes, QIODevice& device, QString* error) {
    if (device.write(bytes) == bytes.size()) return true;
    if (error) *error = device.errorString();
    return false;
}

// The shown block in the format in force, as the rings hold it.
QByteArray BlockPcm(const ScopeModel& scope, PcmFormat* format) {
    *format = PcmFormat::FromSelection(scope.m_signal.m_rateIndex, scope.m_signal.m_stereo,
                                       scope.m_signal.m_sixteenBit);
    const int frames = ShownBlockFrames(scope);
    QByteArray pcm;
    // The reserve is exact: one blockAlign per frame.
    pcm.reserve(frames * format->blockAlign);
    for (int k = 0; k < frames; ++k)
        for (int c = 0; c < format->channels; ++c) {
            // The WAV takes the raw buffers, not the coupled columns the CSV uses; int() truncates
            // toward zero before the clamp.
            const double v = (c == 0 ? scope.m_left : scope.m_right)[k];
            if (format->bits == 8) {
                // 8-bit samples are unsigned: -5.7 becomes -5 and then 123, and 200 becomes 328
                // and clamps to 255.
                pcm.append(char(uint8_t(std::clamp(int(v) + 128, 0, 255))));
            } else {
                // 16-bit samples go low byte first: -2 becomes 0xFFFE, written as FE then FF.
                const auto s = uint16_t(int16_t(std::clamp(int(v), -32768, 32767)));
                pcm.append(char(s & 0xff));
                pcm.append(char(s >> 8));
            }
        }
    return pcm;
}

}  // namespace

const std::vector<ScopeExportType>& ScopeExportTypes() {
    // Built once on first call; menus see the kinds in this order.
    static const std::vector<ScopeExportType> types = {
        {ScopeExport::PanesPng, cmd::ExportPanesPng, QStringLiteral("Export Panes as PNG Image"),
         QStringLiteral("PNG images (*.png)"), QStringLiteral("png"), QStringLiteral("vantor-panes.png")},
        {ScopeExport::PanesSvg, cmd::ExportPanesSvg, QStringLiteral("Export Panes as SVG Drawing"),
         QStringLiteral("SVG drawings (*.svg)"), QStringLiteral("svg"), QStringLiteral("vantor-panes.svg")},
        {ScopeExport::BlockCsv, cmd::ExportBlockCsv, QStringLiteral("Export Shown Block as CSV"),
         QStringLiteral("CSV files (*.csv)"), QStringLiteral("csv"), QStringLiteral("vantor-block.csv")},
        {ScopeExport::BlockWav, cmd::ExportBlockWav, QStringLiteral("Export Shown Block as WAV"),
         QStringLiteral("WAV files (*.wav)"), QStringLiteral("wav"), QStringLiteral("vantor-block.wav")},
        {ScopeExport::SpectrumCsv, cmd::ExportSpectrumCsv, QStringLiteral("Export Spectrum as CSV"),
         QStringLiteral("CSV files (*.csv)"), QStringLiteral("csv"), QStringLiteral("vantor-spectrum.csv")},
    };
    return types;
}

const ScopeExportType* ScopeExportForCommand(int id) {
    for (const ScopeExportType& t : ScopeExportTypes())
        if (t.command == id) return &t;
    return nullptr;
}

void DrawPanesPicture(const ScopeModel& scope, PaneSurface& dc) {
    // The whole picture is filled white first, so the areas the panes leave undrawn stay white in
    // SVG as well as PNG.
    dc.FillRect(0, 0, kPanesPictureSize.width(), kPanesPictureSize.height(), kWhite);
    timedomain::DrawTimePane(dc, kPictureTimeX, kPictureTimeY, scope.TimeView(/*printing=*/true),
                             std::span(scope.ShownSamples(), ScopeModel::kSampleCount));
    frequency::DrawFrequencyPane(dc, kPictureFreqX, kPictureFreqY, scope.FreqView(/*printing=*/true),
                                 scope.m_spectrum);
}

QImage PanesImage(const ScopeModel& scope) {
    QImage image(kPanesPictureSize, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    {
        QPainterSurface surface(painter);
        // The mapping spans the picture's full size, one unit per pixel of the image.
        surface.SetMapping(Mapping::Screen(kPanesPictureSize.width(), kPanesPictureSize.height()));
        DrawPanesPicture(scope, surface);
    }
    painter.end();
    return image;
}

int ShownBlockFrames(const ScopeModel& scope) { return timedomain::BlockSampleCount(scope.TimeView()); }

QByteArray ShownBlockCsv(const ScopeModel& scope) {
    const int frames = ShownBlockFrames(scope);
    const bool stereo = scope.m_signal.m_stereo != 0;
    const std::vector<double> left = ColumnOf(scope, 0);
    // A mono block keeps an empty right column, but each row still has its two commas.
    const std::vector<double> right = stereo ? ColumnOf(scope, 1) : std::vector<double>();
    QByteArray out = "time_s,left,right\n";
    // The reserve assumes about 40 bytes a row; longer rows only make the array grow.
    out.reserve(frames * 40 + 32);
    for (int k = 0; k < frames; ++k) {
        AppendSeconds(out, k, scope.m_signal.m_sampleRate);
        out += ',';
        AppendNumber(out, left[k]);
        out += ',';
        if (stereo) AppendNumber(out, right[k]);
        out += '\n';
    }
    return out;
}

QByteArray ShownSpectrumCsv(const ScopeModel& scope) {
    QByteArray out = "frequency_hz,amplitude\n";
    // Only the elements the frequency pane draws are written, whatever the spectrum holds beyond
    // them.
    for (int k = 0; k < kDrawnSpectrumElements; ++k) {
        // Element k's frequency is k times the sample rate times kBinFactor, the same factor the
        // frequency pane's code uses.
        AppendNumber(out, k * scope.m_signal.m_sampleRate * frequency::kBinFactor);
        out += ',';
        AppendNumber(out, scope.m_spectrum[k]);
        out += '\n';
    }
    return out;
}

bool WriteScopeExport(ScopeExport kind, const ScopeModel& scope, QIODevice& device, QString* error) {
    switch (kind) {
    case ScopeExport::PanesPng: return WritePng(scope, device, error);
    case ScopeExport::PanesSvg:
        return WriteSvgDrawing(device, kPanesPictureSize, QStringLiteral("Vantor: time and frequency panes"),
                               [&scope](PaneSurface& dc) { DrawPanesPicture(scope, dc); }, error);
    case ScopeExport::BlockCsv: return WriteBytes(ShownBlockCsv(scope), device, error);
    case ScopeExport::SpectrumCsv: return WriteBytes(ShownSpectrumCsv(scope), device, error);
    // WAV needs a path, since WavFileWriter opens its file by name, so it falls through to the
    // error.
    case ScopeExport::BlockWav: break;
    }
    if (error) *error = QStringLiteral("a WAV file is written by name only");
    return false;
}

bool ExportScopeFile(ScopeExport kind, const ScopeModel& scope, const QString& path, QString* error) {
    if (kind == ScopeExport::BlockWav) {
        PcmFormat format;
        const QByteArray pcm = BlockPcm(scope, &format);
        WavFileWriter writer;
        // An open failure leaves the reason in `error` from the writer.
        if (!writer.Open(path, format, error)) return false;
        // A failed write is told by the commit, which then puts nothing in place.
        writer.Write(reinterpret_cast<const uint8_t*>(pcm.constData()), size_t(pcm.size()));
        return writer.Commit(error);
    }
    OutputFile file(path);
    if (!file.Open(error)) return false;
    QString why;
    // The reason is gathered apart, so the message can name the path before it.
    if (!WriteScopeExport(kind, scope, *file.Device(), &why)) {
        if (error) *error = QStringLiteral("cannot write %1: %2").arg(path, why);
        return false;  // the temporary file goes with `file`
    }
    // Only here does the finished file take the place of any file at `path`.
    return file.Commit(error);
}
