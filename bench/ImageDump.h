// `vantor_bench --dump-images=DIR` writes what the measured code draws, as
// PNG files, for a set of scope states: both panes after a display tick, the
// printed page, and the scope form after a tick. Two dumps made before and after a change to the drawing
// path must be byte-identical (cmp DIR1/* DIR2/*): speed work must not change
// a pixel.
#pragma once

#include <QString>

// Writes the images into `dir` (created if missing). False when a file could
// not be written.
bool DumpImages(const QString& dir);
