// Spectrum plots as the plot tests draw them.
#pragma once

#include "analyzer/AnalyzerPlots.h"

// A 900 x 300 plot of the live spectrum's 8192 points at 44.1 kHz, on the
// plot's own frequency axis.
inline analyzer::SpectrumPlot LiveSizePlot() {
    analyzer::SpectrumPlot p;
    p.width = 900;
    p.height = 300;
    p.size = 8192;
    p.rate = 44100;
    return p;
}

// The same on a logarithmic axis from 10 Hz or a linear one from 0 Hz, up to
// 22.05 kHz.
inline analyzer::SpectrumPlot LiveSizePlot(bool logFrequency) {
    analyzer::SpectrumPlot p = LiveSizePlot();
    p.logFrequency = logFrequency;
    p.loHz = logFrequency ? 10 : 0;
    p.hiHz = 22050;
    return p;
}
