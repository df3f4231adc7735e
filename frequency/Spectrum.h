// Spectrum analysis helpers besides ScopeState::ComputeSpectrum.
#pragma once

namespace freqpane {

constexpr int kWindowLength = 512;

// Analysis window applied once when the display is armed (first Start /
// Stop press): multiplies samples[0..511] in place by
//   w[n] = 0.54 - 0.46 * cos(n * 0.012295851272015655)   (6.28318 / 511).
// The caller passes the shown array (m_left or m_right by m_channel). At that
// moment the arrays still hold their initial zeros, so no displayed spectrum
// is ever shaped by it; ComputeSpectrum itself applies no window.
void ApplyAnalysisWindow(double* samples);

}  // namespace freqpane
