// Capture files (.vcap, described in docs/capture-files.md): what the
// analyzer window holds, in one file: the history of both channels in the
// stream's own sample format and rate, each channel's spectrum state
// (average, latest, peak hold) and the math trace's, the settings and the
// reference traces. Opening one shows it as a paused acquisition: the
// views, the table and the measurement files read it as they read the live
// stream, and the stream's blocks are let go by until Run.
#pragma once

#include <QByteArray>
#include <QString>

namespace analyzer {

class AnalyzerController;

// The controller's acquisition as the bytes of a capture file.
QByteArray CaptureBytes(AnalyzerController& c);
// Written all or nothing; a path that is not a regular file is left alone.
bool SaveCapture(AnalyzerController& c, const QString& path, QString* error);

// Reads the whole capture and checks it first; only a good one replaces
// the settings (but the measuring format), references, history and spectra
// and pauses the display. A file of another kind or version, a damaged or
// cut one is refused with a one-line reason, the held state kept.
bool OpenCaptureBytes(AnalyzerController& c, const QByteArray& bytes, QString* error);
bool OpenCapture(AnalyzerController& c, const QString& path, QString* error);

}  // namespace analyzer
