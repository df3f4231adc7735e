// A loopback measurement on the command line: one synchronized sweep through
// a device gives its impulse response, frequency and phase response, delay,
// polarity and harmonic distortion versus frequency.
//
//   --measure-response FILE.json   the figures: through the sound card (the
//                                  run played on the output, the input
//                                  recorded; --input-device, --output-device),
//                                  or with --simulate-dut through a
//   --simulate-dut CHAIN            simulated chain (response/Dut.h)
//   --sweep F1,F2,LENGTH           the sweep (default 20, 20000 or 0.45 rate, 262144)
//   --sweep-level DBFS             its level (default -12, at most 0)
//   --averages N                   sweeps averaged in step (default 1)
//   --reference left|right|none    the loopback reference channel (default none)
//   --ir FILE.wav                  the impulse response, 32-bit float
//   --frd FILE.frd                 frequency Hz, magnitude dB, phase degrees
//   --report FILE.pdf              the report (app/ResponseReport.h)
//
// The run is the one the response window makes (response/Measurement.h,
// response/SweepRun.h): a lead-in of silence (the noise floor is measured
// there), a timing marker, the sweep (faded in and out), a tail for the
// response to decay and a second marker; the capture is put back on the
// output's time scale from the markers. Through the sound card the run is
// played and recorded by app/ResponseLive.h. A spoiled run (no sweep found,
// an input that clips, harmonics that would overlap, a delay longer than the
// capture, clocks more than 50 ppm apart, a gap or lost block) ends with its
// reason and writes nothing.
#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "audio/SoundLayer.h"

struct ResponseOptions {
    bool wanted = false;  // --measure-response was given
    QString jsonFile, irFile, frdFile, reportFile;
    QString dutSpec;      // --simulate-dut
    bool dutGiven = false, sweepGiven = false, levelGiven = false;
    double f1 = 20, f2 = 0;  // f2 0: 20 kHz or 0.45 of the rate, whichever is lower
    int length = 1 << 18;
    double levelDb = -12;
    int averages = 1;     // --averages
    bool averagesGiven = false;
    int reference = -1;   // --reference: 0 left, 1 right, -1 none
    bool referenceGiven = false;
    QString inputDevice, outputDevice;  // through the sound card: --input-device, --output-device
    bool nativeFormat = false;  // --format native: the input device's own rate and samples

    // Whether any of the options above was given.
    bool Any() const { return wanted || dutGiven || sweepGiven || levelGiven || averagesGiven || referenceGiven || !irFile.isEmpty() || !frdFile.isEmpty() ||
                                !reportFile.isEmpty(); }
};

bool IsResponseOption(const QString& name);
// Takes one option's value. False with the reason (without the option) for
// a usage error; the reason names the choices.
bool ParseResponseOption(const QString& name, const QString& value, ResponseOptions& options, QString* why);
// The lines of the usage text for these options.
QString ResponseUsage();
// Runs the measurement in `format`'s rate and samples (played and recorded
// in stereo; 8, 16, 24 or 32-bit integers or 32-bit float) and writes the
// files. With nativeFormat the rate and samples are the input device's own
// instead, read before the run through the layer `makeCard` makes (default:
// the sound server, on the options' devices). The exit code; messages go
// through `print`.
int RunResponseMeasurement(const ResponseOptions& options, const PcmFormat& format, void (*print)(const QString&),
                           const std::function<std::shared_ptr<SoundLayer>()>& makeCard = {});
