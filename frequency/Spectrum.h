// The frequency pane's analysis: its own 512-point transform and the analysis
// window, as plain functions over spans.
#pragma once

#include <span>

namespace frequency {

constexpr int kSpectrumSize = 512;
constexpr int kWindowLength = 512;

// The amplitude spectrum of x[0..511]: spectrum[k] = 2 |X[k]| / 512 for every
// k (so bin 0 of a constant v reads 2|v|), X the 512-point transform with pi
// taken as 3.1415928. No window is applied. Nothing on the heap.
void ComputeSpectrum(std::span<const double, kSpectrumSize> x, std::span<double, kSpectrumSize> spectrum);

// Analysis window applied once when the display is armed (first Start /
// Stop press): multiplies samples[0..511] in place by
//   w[n] = 0.54 - 0.46 * cos(n * 0.012295851272015655)   (6.28318 / 511).
// The caller passes the shown array. At that moment the arrays still hold
// their initial zeros, so no displayed spectrum is ever shaped by it;
// ComputeSpectrum itself applies no window.
void ApplyAnalysisWindow(std::span<double, kWindowLength> samples);

}  // namespace frequency
