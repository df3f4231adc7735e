// Span and zoom on the analyzer window's plots. The spectrum: the wheel
// zooms the frequency axis around the pointer; Shift and a drag (or a drag
// with the right button) draws a box whose ends become the span and, on a
// dB scale, whose top and bottom become the level axis's; Spectrum > Zoom
// In, Zoom Out and Full Span. The scope: the same in time within its sweep
// (the wheel, a box across, Scope > Zoom In, Zoom Out and Full Sweep). Each
// is a setting, so it is remembered and typed in the panel as well
// (analyzer/SpectrumSpan.h).
#pragma once

class QMenu;

namespace analyzer {

class AnalyzerWindow;

void InstallPlotZoom(AnalyzerWindow& window);

// The window's menu titled `text` ("&Scope"), or none.
QMenu* MenuTitled(AnalyzerWindow& window, const char* text);

}  // namespace analyzer
