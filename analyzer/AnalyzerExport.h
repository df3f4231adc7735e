// The analyzer's results as files: the measurements as JSON (scripted runs)
// and CSV (the window's menu), the spectrum as CSV. Texts are built whole and
// written to a temporary file renamed into place, so a file is complete or
// not there.
#pragma once

#include <QByteArray>
#include <QString>

class AnalyzerModel;

// {"left": {...}, "right": {...}}: per channel the measurements of the last
// second and the distortion figures of the current spectrum; null for a
// value there is none of, and for a channel the stream does not carry.
QByteArray MeasurementsJson(const AnalyzerModel& model);

// One row per quantity: quantity,left,right,unit.
QByteArray MeasurementsCsv(const AnalyzerModel& model);

// frequency_hz,left_dbfs,right_dbfs: one row per bin of the averaged
// spectrum on the sine-calibrated scale; with `density`, the power spectral
// density instead, frequency_hz,left_dbfs_per_hz,right_dbfs_per_hz. A field
// is empty where a channel is missing or a bin holds no power at all.
QByteArray SpectrumCsv(const AnalyzerModel& model, bool density = false);

// Writes `bytes` to `path` all or nothing. An existing path that is not a
// regular file is left alone. False with a one-line reason naming the file.
bool WriteWholeFile(const QString& path, const QByteArray& bytes, QString* error);
