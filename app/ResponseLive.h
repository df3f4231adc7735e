// The measurement run through the sound card: the run's stream played on
// the engine's output (both channels alike) and the input recorded from the
// same moment, block for block, until the whole stream and the delay have
// come back.
//
//   resp::CardRecording rec = PlayAndRecord(played, PcmFormat::Make(44100, 2, 16),
//                                           inputDevice, outputDevice, extraFrames);
//   if (!rec.why.empty()) ...;          // the engine failed, or a gap or lost block
//   rec.channels[0] ...                 // the left input, from the first block moved
//
// It is the sound card's run of the measurement (resp::CardRun,
// response/Measurement.h). The stream plays and the input records in
// `format`, any format the engine runs (8-, 16-, 24- or 32-bit integers or
// 32-bit float), read back as the engine reads it; an input sample at
// either end of an integer scale, or a float beyond 1.0, clips, and an
// input block refused (not numbers) fails the run.
//
// The capture starts with the first block the engine moves, when the
// output source gives the stream's first block: the delay measured from it
// is the card's round trip, the output ring and the server's buffers
// included. The server's own latency figures for both streams are read
// half way through.
#pragma once

#include <QString>
#include <cstddef>
#include <functional>
#include <vector>

#include "audio/SoundLayer.h"
#include "response/Measurement.h"

// `moved`, when given, is told the frames recorded after each block; false
// stops the run (why kCancelled).
resp::CardRecording PlayAndRecord(const std::vector<double>& played, const PcmFormat& format, const QString& inputDevice,
                                  const QString& outputDevice, size_t extraFrames,
                                  const std::function<bool(size_t)>& moved = {});
