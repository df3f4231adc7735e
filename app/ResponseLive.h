// The measurement run through the sound card: the run's stream played on
// the engine's output (both channels alike) and the input recorded from the
// same moment, block for block, until the whole stream and the delay have
// come back.
//
//   LiveRecording rec = PlayAndRecord(played, PcmFormat::Make(44100, 2, 16),
//                                     inputDevice, outputDevice, extraFrames);
//   if (!rec.why.isEmpty()) ...;        // the engine failed, or a gap or lost block
//   rec.channels[0] ...                 // the left input, from the first block moved
//
// The capture starts with the first block the engine moves, when the
// output source gives the stream's first block: the delay measured from it
// is the card's round trip, the output ring and the server's buffers
// included. The server's own latency figures for both streams are read
// half way through.
#pragma once

#include <QString>
#include <cstddef>
#include <vector>

#include "audio/SoundLayer.h"

struct LiveRecording {
    QString why;      // empty when the run went through
    bool spoiled = false;  // why tells of a gap or a lost block (a spoiled run), not a failure
    QString server;   // the back end's name
    std::vector<std::vector<double>> channels;  // the input, per channel, in [-1, 1)
    bool clipped = false;   // a sample at either end of the scale
    StreamLatencies latencies;
};

LiveRecording PlayAndRecord(const std::vector<double>& played, const PcmFormat& format, const QString& inputDevice,
                            const QString& outputDevice, size_t extraFrames);
