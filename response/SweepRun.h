// The measurement run around a synchronized log sweep: the sweep's fades,
// the timing markers, the layout of the stream played, and the reading of
// a capture of it (the markers found, the clock difference between output
// and input, the capture put back on the output's time scale).
//
//   resp::FadeSweep(sweep, plan, 1.0 / 8);            // in place
//   resp::RunLayout run(plan.frames, rate);
//   std::vector<double> played = resp::BuildRunStream(sweep, run, amplitude);
//   ... play `played`, record `capture` (same start) ...
//   resp::ClockReading clock = resp::ReadClock(capture, run);
//   std::vector<double> fixed = resp::ToOutputTime(capture, clock.ratio, capture.size());
//
// The fades: the sweep rises over its first `octaves` of frequency and falls
// over its last (half-Hann in time), so its ends do not scatter energy over
// the impulse response. The analysis divides by the stimulus as faded, so
// the band's edges stay true.
//
// The markers: a short Hann-windowed linear chirp (1 kHz up to 0.36 of the
// rate, 2048 samples at 44.1 or 48 kHz) before the sweep and another a
// known time after it. Their distance in the capture against the distance
// played gives the clock difference: the input takes (1 + ppm 1e-6)
// samples for each sample played. The distance is the lag that maximises
// the band-limited cross-correlation of the two captured markers with each
// other, so the device's own response (alike on both) drops out.
#pragma once

#include "generator/Generator.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace resp {

constexpr double kSweepFadeOctaves = 1.0 / 8;  // the scripted measurement's fades

void FadeSweep(std::span<double> sweep, const gen::LogSweepPlan& plan, double octaves);
// The fade's gain where the sweep passes `hz` (1 outside the fades).
double FadeGain(const gen::LogSweepPlan& plan, double f1, double octaves, double hz);

struct RunLayout {
    RunLayout(size_t sweepFrames, double rate);
    double rate;
    size_t sweepFrames;
    size_t leadIn = 16384;   // silence: the noise floor
    size_t marker = 2048;    // each timing marker
    size_t gap = 32768;      // after the first marker: longer than the longest delay taken
    size_t tail = 32768;     // after the sweep: the response decays, the delay fits
    size_t end = 32768;      // after the second marker: the delay fits
    size_t maxDelay = 24576; // the longest delay the run takes (a sound card's: RunLayout::ForCard)
    size_t Marker1() const { return leadIn; }
    size_t SweepStart() const { return leadIn + marker + gap; }
    size_t Marker2() const { return SweepStart() + sweepFrames + tail; }
    size_t Frames() const { return Marker2() + marker + end; }
    // Through a sound card: delays up to two seconds (its buffers and the
    // server's), the end long enough for the second marker to arrive.
    static RunLayout ForCard(size_t sweepFrames, double rate);
};

// The marker as played, its peak `amplitude`.
std::vector<double> MarkerSignal(const RunLayout& run, double amplitude);
// The stream played: lead-in, marker, gap, the sweep (as given), tail, marker, end.
std::vector<double> BuildRunStream(std::span<const double> sweep, const RunLayout& run, double markerAmplitude);

struct ClockReading {
    std::string why;          // empty when both markers were found
    bool firstFound = false;  // the first marker alone (no sweep came back when false)
    double marker1 = 0, marker2 = 0;  // where they start in the capture, in its samples
    double ratio = 1;         // capture samples per sample played
    size_t skipped = 0;       // SweepSpan: whole samples of delay left out of the span
    double Ppm() const { return (ratio - 1) * 1e6; }
};
// Finds the markers in a capture that starts with the stream played.
ClockReading ReadClock(std::span<const double> capture, const RunLayout& run, double markerAmplitude);

// The capture on the output's time scale: out[k] = x((first + k) * ratio),
// band-limited (Kaiser-windowed sinc, 128 taps) interpolation, zero beyond
// the ends.
std::vector<double> ToOutputTime(std::span<const double> x, double ratio, size_t first, size_t frames);

constexpr double kMaxClockPpm = 50;  // a clock difference beyond this spoils the run

// What the analysis takes from a capture that starts with the stream
// played: the sweep and the tail (from the sweep's first sample played, and
// as many whole samples later as the first marker came late less 1024, kept
// in clock.skipped: the delay measured in the span adds to them) on the
// output's time scale. Empty with the reason in clock.why when no
// marker came back, the first came later than the run's longest delay, the
// second was not found, or the clocks differ by more than kMaxClockPpm.
std::vector<double> SweepSpan(std::span<const double> capture, const RunLayout& run, double markerAmplitude,
                              ClockReading& clock);

// A stretch where the capture fell silent in the middle of sound: at least
// kDropoutFrames samples of exact digital silence, with sound on both sides
// (the kDropoutFrames * 2 samples before and after it each at least 4 steps
// of `lsb` and -60 dBFS in RMS). No input with noise of its own or a signal
// passing through a device falls to exact zero for that long and comes
// back; a sound server that skipped cycles of its graph, or a device that
// dropped sound, leaves just that. The sweep's own ends (the fades, the
// silence around them) have silence on one side only.
constexpr size_t kDropoutFrames = 32;
struct Dropout {
    size_t at = 0, frames = 0;
};
std::optional<Dropout> FindDropout(std::span<const double> x, double lsb);

}  // namespace resp
