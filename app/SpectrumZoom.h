// The spectrum's zoom in the analyzer window: the wheel over the plot
// zooms the frequency axis around the pointer, Spectrum > Full Span shows
// the whole band again. The span is a setting (remembered, typed in the
// panel's From and To fields).
#pragma once

namespace analyzer {

class AnalyzerWindow;

void InstallSpectrumZoom(AnalyzerWindow& window);

}  // namespace analyzer
