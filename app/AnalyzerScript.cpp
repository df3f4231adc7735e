/*
 * Turns the analyzer's command-line options into settings and, for a scripted run, into output
 * files. ParseAnalyzerOption fills one AnalyzerOptions field per option, checks its range and
 * gives a reason on failure. ScriptedAnalyzer builds an AnalyzerModel only when the options want
 * an output and there is an engine, applies the options to the model, and keeps it registered as a
 * block observer of the engine for its whole lifetime. At the end StageOutputs brings the spectrum
 * up to date and writes the JSON, the CSV, the screenshot and the exported picture into OutputFile
 * objects that are finished but not yet put in place, stopping at the first failure.
 */
#include "app/AnalyzerScript.h"

#include <QBuffer>
#include <QImage>
#include <QPixmap>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QWidget>
#include <cmath>

#include "analyzer/AnalyzerExport.h"
#include "analyzer/AnalyzerModel.h"
#include "app/AnalyzerWindow.h"
#include "audio/Engine.h"
#include "platform/OutputFile.h"

namespace {
// Upper bound for each channel of --calibrate; the error message prints it, and the usage text
// gives the same 10000.
constexpr double kMaxVoltsAtFullScale = 1e4;
}  // namespace

// True when any of the four output files was named; calibration, size, window and averaging
// options alone do not make the analyzer wanted.
bool AnalyzerOptions::Wanted() const {
    return !measureFile.isEmpty() || !spectrumCsvFile.isEmpty() || !screenshotFile.isEmpty() || !exportFile.isEmpty();
}

// Both channels get a Calibration built from the options, and the spectrum settings (size, window,
// averaging) go to the model in one call.
void AnalyzerOptions::ApplyTo(AnalyzerModel& model) const {
    for (int c = 0; c < 2; ++c) {
        timedomain::Calibration cal;
        cal.voltsAtFullScale = voltsAtFullScale[c];
        model.SetCalibration(c, cal);
    }
    model.SetSpectrum(spectrum);
}

// Names are compared whole, so a name that carries its value after an "=" does not match.
bool IsAnalyzerOption(const QString& name) {
    static const char* const kNames[] = {"--measure",  "--calibrate",    "--fft",
                                         "--window",   "--average",      "--spectrum-csv",
                                         "--screenshot-analyzer", "--spectrum-scale", "--export-analyzer"};
    for (const char* n : kNames)
        if (name == QLatin1String(n)) return true;
    return false;
}

// Each call sets at most one option's fields, and a later call for the same option overwrites an
// earlier one, so the last occurrence wins. On a usage error `o` keeps its earlier value for that
// option.
bool ParseAnalyzerOption(const QString& name, const QString& value, AnalyzerOptions& o, QString* why) {
    if (name == QLatin1String("--measure")) {
        o.measureFile = value;
    } else if (name == QLatin1String("--spectrum-csv")) {
        o.spectrumCsvFile = value;
    } else if (name == QLatin1String("--screenshot-analyzer")) {
        o.screenshotFile = value;
    } else if (name == QLatin1String("--export-analyzer")) {
        // The file's ending decides the format, so a name with any other ending is refused while
        // parsing rather than at the end of the run.
        if (!analyzer::AnalyzerWindow::PictureFormatOf(value)) {
            if (why) *why = QStringLiteral("--export-analyzer takes a file ending in .png, .svg or .pdf");
            return false;
        }
        o.exportFile = value;
    } else if (name == QLatin1String("--calibrate")) {
        // Exactly two comma-separated parts, each trimmed before conversion: "2, 2.5" gives 2 and
        // 2.5, while "2" or "2,2,2" fail before any number is read.
        const QStringList parts = value.split(QLatin1Char(','));
        bool ok = parts.size() == 2;
        double v[2] = {};
        // The range the analyzer window's calibration fields take.
        for (int c = 0; ok && c < 2; ++c) {
            v[c] = parts[c].trimmed().toDouble(&ok);
            ok = ok && std::isfinite(v[c]) && v[c] > 0 && v[c] <= kMaxVoltsAtFullScale;
        }
        if (!ok) {
            *why = QStringLiteral("expected LEFT_V,RIGHT_V, two positive numbers of volts at full scale up to %1 "
                                  "such as 2,2")
                       .arg(kMaxVoltsAtFullScale);
            return false;
        }
        o.voltsAtFullScale[0] = v[0];
        o.voltsAtFullScale[1] = v[1];
    } else if (name == QLatin1String("--fft")) {
        // Only one to six plain digits reach IsValidFftSize, so a sign, a space or a seventh digit
        // is refused before conversion; "8192" passes both tests and becomes the size.
        static const QRegularExpression digits(QStringLiteral("^\\d{1,6}$"));
        if (!digits.match(value).hasMatch() || !frequency::IsValidFftSize(value.toLong())) {
            *why = QStringLiteral("expected a power of two from 512 to 65536: "
                                  "512, 1024, 2048, 4096, 8192, 16384, 32768 or 65536");
            return false;
        }
        o.spectrum.size = value.toInt();
    } else if (name == QLatin1String("--window")) {
        // The error lists WindowNames, so the message follows the same table that WindowFromName
        // searches.
        const auto w = frequency::WindowFromName(value.toStdString());
        if (!w) {
            *why = QStringLiteral("expected one of %1").arg(QString::fromStdString(frequency::WindowNames(", ")));
            return false;
        }
        o.spectrum.window = *w;
    } else if (name == QLatin1String("--spectrum-scale")) {
        // Only these two exact words are taken. Density also renames the CSV columns and changes
        // the scale shown in the screenshot.
        if (value != QLatin1String("sine") && value != QLatin1String("density")) {
            *why = QStringLiteral("expected sine (dBFS) or density (dBFS/Hz)");
            return false;
        }
        o.density = value == QLatin1String("density");
    } else if (name == QLatin1String("--average")) {
        static const QRegularExpression digits(QStringLiteral("^\\d{1,5}$"));
        // Any value that is not one to five digits becomes 0 and gets the same range error as "0".
        // A valid count also switches averaging to Count, so giving --average turns averaging on.
        const int n = digits.match(value).hasMatch() ? value.toInt() : 0;
        if (n <= 0 || n > frequency::kMaxAverageCount) {
            *why = QStringLiteral("expected a whole number of spectra from 1 to %1").arg(frequency::kMaxAverageCount);
            return false;
        }
        o.spectrum.averaging = frequency::Averaging::Count;
        o.spectrum.averageCount = n;
    } else {
        *why = QStringLiteral("not an analyzer option");
        return false;
    }
    return true;
}

QString AnalyzerUsage() {
    return QStringLiteral(
        "  --measure FILE.json          at the end write the measurements of the last\n"
        "                               second per channel (frequency, period, Vpp, RMS,\n"
        "                               mean, min, max, crest, clipping) and the\n"
        "                               distortion figures of the spectrum (fundamental,\n"
        "                               THD, THD+N, SNR, SINAD); null where there is no\n"
        "                               value (needs --run)\n"
        "  --calibrate LEFT_V,RIGHT_V   volts at full scale per channel (above 0, up to\n"
        "                               10000): levels in V instead of full-scale\n"
        "                               units (FS)\n"
        "  --fft N                      spectrum size, a power of two from 512 to 65536\n"
        "                               (default 8192)\n"
        "  --window NAME                rectangular, hann (default), hamming,\n"
        "                               blackman-harris or flat-top\n"
        "  --average N                  average N spectra (default: none)\n"
        "  --spectrum-csv FILE.csv      at the end write the averaged spectrum,\n"
        "                               frequency_hz,left_dbfs,right_dbfs per bin\n"
        "                               (needs --run)\n"
        "  --spectrum-scale SCALE       sine (default): levels in dBFS, a tone reads its\n"
        "                               level; density: dBFS/Hz, a noise floor reads the\n"
        "                               same at every size and window (the CSV columns\n"
        "                               are then left_dbfs_per_hz,right_dbfs_per_hz)\n"
        "  --screenshot-analyzer FILE.png  write the analyzer window into FILE\n"
        "  --export-analyzer FILE       write the analyzer's scope and spectrum as shown\n"
        "                               into FILE: .png, .svg or .pdf (lines and texts\n"
        "                               as vectors in the last two)\n");
}

ScriptedAnalyzer::ScriptedAnalyzer(const AnalyzerOptions& options, std::shared_ptr<DuplexEngine> engine)
    : m_options(options), m_engine(std::move(engine)) {
    // With no output wanted or no engine, m_model stays null: StageOutputs then does nothing and
    // the destructor unregisters nothing.
    if (!m_options.Wanted() || !m_engine) return;
    m_model = std::make_unique<AnalyzerModel>();
    m_options.ApplyTo(*m_model);
    // Spectra are taken as each block arrives, so the average covers every block from here until
    // destruction.
    m_model->SetSpectrumFollowsBlocks(true);
    // The engine holds a raw pointer to the model. The destructor body removes it before the
    // member m_model is destroyed.
    m_engine->AddBlockObserver(m_model.get());
}

ScriptedAnalyzer::~ScriptedAnalyzer() {
    // A non-null m_model means the engine was present and registered with, so it is used only in
    // that case.
    if (m_model) m_engine->RemoveBlockObserver(m_model.get());
}

namespace {

// `bytes` into a new OutputFile for `path`, written and checked, not yet in
// place.
bool Stage(const QString& path, const QByteArray& bytes, std::vector<std::unique_ptr<OutputFile>>& staged,
           QString* error) {
    auto file = std::make_unique<OutputFile>(path);
    if (!file->Open(error)) return false;
    file->Device()->write(bytes);  // a failed write is told by Finish
    if (!file->Finish(error)) return false;
    // Only a file that opened and finished is kept, so after a failure `staged` holds just the
    // files staged before it.
    staged.push_back(std::move(file));
    return true;
}

}  // namespace

bool ScriptedAnalyzer::StageOutputs(std::vector<std::unique_ptr<OutputFile>>& staged, QString* error) {
    if (!m_model) return true;
    const AnalyzerOptions& o = m_options;
    // Updates the spectrum with the latest blocks before the JSON, the CSV or the window read it.
    m_model->UpdateSpectrum();
    if (!o.measureFile.isEmpty() && !Stage(o.measureFile, MeasurementsJson(*m_model), staged, error)) return false;
    if (!o.spectrumCsvFile.isEmpty() && !Stage(o.spectrumCsvFile, SpectrumCsv(*m_model, o.density), staged, error))
        return false;
    // With no screenshot and no export, no window is built.
    if (o.screenshotFile.isEmpty() && o.exportFile.isEmpty()) return true;

    // The window keeps its settings in a file of its own for this run,
    // seeded with the options so that opening it changes nothing in the
    // model (the same spectrum settings keep the average).
    QTemporaryDir settingsDir;
    // The ini file lives in settingsDir, which is declared before the window and so is removed
    // only after the window that owns the store is destroyed.
    auto store = std::make_unique<QSettings>(settingsDir.filePath(QStringLiteral("analyzer.ini")),
                                             QSettings::IniFormat);
    analyzer::WindowSettings s;
    s.fftSize = o.spectrum.size;
    s.window = int(o.spectrum.window);
    // The window stores averaging as an int; this maps a count average to 2 and anything else to
    // 0.
    s.averaging = o.spectrum.averaging == frequency::Averaging::Count ? 2 : 0;
    s.averageCount = o.spectrum.averageCount;
    s.density = o.density;
    // A channel without --calibrate is saved as 0 volts.
    for (int c = 0; c < 2; ++c) s.voltsAtFullScale[c] = o.voltsAtFullScale[c].value_or(0.0);
    s.Save(*store);
    analyzer::AnalyzerWindow window(*m_model, std::move(store));
    // The window is shown without appearing on screen, so it gets its size and layout before the
    // grab.
    window.setAttribute(Qt::WA_DontShowOnScreen);
    window.show();
    // One Tick runs before the grab, so the picture is taken after one update of the views.
    window.Tick();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    const QImage shown = window.grab().toImage();  // draws the views as well
    // The screenshot is made whenever the window is built, even if only --export-analyzer was
    // given; its result counts only when screenshotFile is set.
    const bool drawn = shown.save(&buffer, "PNG");
    QByteArray picture;
    QBuffer pictureBuffer(&picture);
    pictureBuffer.open(QIODevice::WriteOnly);
    QString why;
    // With no export file, WritePicture is skipped and counts as success. An export file that came
    // through ParseAnalyzerOption has an ending already checked, so the format is present.
    const bool pictured = o.exportFile.isEmpty() ||
                          window.WritePicture(*analyzer::AnalyzerWindow::PictureFormatOf(o.exportFile), pictureBuffer, &why);
    // Both pictures are made before the window closes; their errors are reported afterwards, the
    // screenshot's first.
    window.close();
    if (!o.screenshotFile.isEmpty() && !drawn) {
        if (error) *error = QStringLiteral("cannot write %1: the image could not be made").arg(o.screenshotFile);
        return false;
    }
    if (!pictured) {
        if (error) *error = QStringLiteral("cannot write %1: %2").arg(o.exportFile, why);
        return false;
    }
    // Files are staged only after both pictures were made, so a picture error leaves no file from
    // this window in `staged`.
    if (!o.screenshotFile.isEmpty() && !Stage(o.screenshotFile, png, staged, error)) return false;
    return o.exportFile.isEmpty() || Stage(o.exportFile, picture, staged, error);
}
