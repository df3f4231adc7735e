// What the scope shows, as files: both panes as a PNG image or an SVG
// drawing, the shown block as CSV or WAV, the shown spectrum as CSV. Used
// by File > Export in the window and by the scripted run's --export-*
// options.
//
// The panes picture is drawn by the panes' own renderers over the views the
// form draws with, so the picture and the screen come from the same code.
// It holds the time pane over the frequency pane, each with the texts
// around it, on white; the axis values are always drawn, as on the printed
// page, since the form's fields beside the panes are not in the picture.
//
// The CSV files hold the values the panes draw:
//   block:     time_s,left,right  one row per sample of the block the time
//              pane shows (seconds from the block's first sample, in fixed
//              notation to a hundredth of a sample period; in raw sample
//              units, as the pane draws them: with AC coupling the stretch
//              the pane couples, the first 1800 samples of a 16-bit block or
//              3600 of an 8-bit one, is centred on its mean; right is empty
//              for mono)
//   spectrum:  frequency_hz,amplitude  one row per element the frequency
//              pane draws from (0..255)
// The WAV file holds the shown block as sound in the format in force, as
// recorded (without AC coupling).
//
// Files are written all or nothing (OutputFile): a failure leaves the named
// path as it was.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <vector>

class PaneSurface;
class QIODevice;
struct ScopeModel;

enum class ScopeExport { PanesPng, PanesSvg, BlockCsv, BlockWav, SpectrumCsv };

struct ScopeExportType {
    ScopeExport kind;
    int command;          // its File > Export command (cmd::Export...)
    QString title;        // of the file dialog
    QString filter;       // the file dialog's name filter
    QString suffix;       // added to a name without one
    QString defaultName;  // proposed in the file dialog
};
const std::vector<ScopeExportType>& ScopeExportTypes();
// The type of File > Export command `id`; nullptr for other ids.
const ScopeExportType* ScopeExportForCommand(int id);

// The panes picture: its size in logical units (one pixel in the PNG) and
// where each pane's top-left corner lies in it.
constexpr QSize kPanesPictureSize{460, 280};
constexpr int kPictureTimeX = 45, kPictureTimeY = 10;
constexpr int kPictureFreqX = 45, kPictureFreqY = 150;

// Draws the picture on `dc` (screen mapping, picture coordinates).
void DrawPanesPicture(const ScopeModel& scope, PaneSurface& dc);
QImage PanesImage(const ScopeModel& scope);

// The samples of the shown block the CSV and WAV hold.
int ShownBlockFrames(const ScopeModel& scope);
QByteArray ShownBlockCsv(const ScopeModel& scope);
QByteArray ShownSpectrumCsv(const ScopeModel& scope);

// Writes `kind` (not BlockWav) into `device`. False with the reason.
bool WriteScopeExport(ScopeExport kind, const ScopeModel& scope, QIODevice& device, QString* error);

// Writes `kind` into the file `path`, all or nothing. False with a one-line
// reason naming the file.
bool ExportScopeFile(ScopeExport kind, const ScopeModel& scope, const QString& path, QString* error);
