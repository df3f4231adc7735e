// What both panes' pictures read besides their own settings: the pane's
// logical size, the rate and shape of the sound format in force and the
// channel shown. The scope model holds one; each pane's view contains it.
#pragma once

struct ShownSignal {
    int m_paneExtentX = 360, m_paneExtentY = 100;
    double m_sampleRate = 11025.0;
    int m_rateIndex = 0;   // 0, 1, 2 = 11025, 22050, 44100 Hz
    int m_stereo = 0;
    int m_sixteenBit = 0;
    int m_channel = 0;     // 0 = first array (Lch), 1 = second (Rch)
};
