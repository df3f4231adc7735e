// The analyzer's spectrum as the noise-floor tests read it: `size` points,
// a rectangular window, four half-overlapped frames averaged, one spectrum
// per block.
#pragma once

#include "analyzer/AnalyzerModel.h"

inline void SetMeasuringSpectrum(AnalyzerModel& model, int size) {
    frequency::SpectrumSettings spectrum;
    spectrum.size = size;
    spectrum.window = frequency::WindowKind::Rectangular;
    spectrum.averaging = frequency::Averaging::Count;
    spectrum.averageCount = 4;
    spectrum.overlap = 0.5;
    model.SetSpectrum(spectrum);
    model.SetSpectrumFollowsBlocks(true);
}
