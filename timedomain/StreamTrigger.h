// Trigger search on the continuous stream held by a SampleHistory, for a
// trace of a given length with part of it before the trigger point.
//
// Modes, as on a bench scope:
//   Auto    a trace at every update: the newest triggered one when the new
//           frames hold a trigger, else (after `autoTimeoutFrames` without
//           one) the newest frames untriggered;
//   Normal  only triggered traces; without a new trigger the last one stays.
//           The state is Running while triggers keep coming within a sweep
//           (traceFrames, or autoTimeoutFrames when that is longer) of
//           each other, however the frames are split into updates, and
//           Waiting once the stream has gone that long without one;
//   Single  the first trigger after Arm() is shown and frozen (Stopped)
//           until the next Arm().
// A trigger is a crossing of `level` in the chosen direction by the source
// channel, with the signal first beyond level -/+ hysteresis so noise on a
// slope does not trigger twice. Its position is interpolated between
// samples, so a steady signal draws without jitter.
#pragma once

#include <cstdint>

#include "timedomain/SampleHistory.h"

namespace timedomain {

enum class TriggerMode { Auto, Normal, Single };
enum class TriggerEdge { Rising, Falling };

struct TriggerSettings {
    TriggerMode mode = TriggerMode::Auto;
    TriggerEdge edge = TriggerEdge::Rising;
    int source = 0;              // channel 0 (left) or 1 (right)
    double level = 0.0;          // full-scale units
    double hysteresis = 0.01;    // full-scale units
    double preTrigger = 0.5;     // part of the trace before the trigger, 0 ... 1
    uint64_t traceFrames = 2048; // length of one trace
    uint64_t autoTimeoutFrames = 4410;
    friend bool operator==(const TriggerSettings&, const TriggerSettings&) = default;
};

enum class RunState {
    Running,    // showing triggered traces
    Auto,       // auto mode, no trigger: showing the newest frames untriggered
    Waiting,    // normal or single mode, no trigger yet
    Stopped,    // single trace taken
};

struct TriggerResult {
    RunState state = RunState::Waiting;
    // Whether `start` names a trace to show (in normal mode without any
    // trigger yet, and in single mode before the trigger, none exists).
    bool hasTrace = false;
    // Whether the trace changed since the previous Update.
    bool newTrace = false;
    // First frame of the trace, and the trigger point's offset from it in
    // frames (fractional; preTrigger * traceFrames when triggered).
    uint64_t start = 0;
    double triggerOffset = 0.0;
};

class StreamTrigger {
public:
    // New settings; changing the mode or re-arming starts over.
    void SetSettings(const TriggerSettings& s);
    const TriggerSettings& Settings() const { return m_settings; }

    // Single mode: waits for the next trigger again. In every mode it forgets
    // the current trace.
    void Arm();

    // Looks at the frames that arrived since the last call and answers what
    // to show now.
    TriggerResult Update(const SampleHistory& history);

    const TriggerResult& Last() const { return m_result; }

private:
    // Searches frames (from, to] for crossings; answers the newest (or, in
    // single mode, the first) trigger position whose whole trace is held.
    bool Search(const SampleHistory& h, uint64_t from, uint64_t to, double* where);

    TriggerSettings m_settings;
    TriggerResult m_result;
    uint64_t m_searched = 0;        // frames before this one have been searched
    double m_lastTrigger = 0;       // position of the newest trigger shown
    bool m_everTriggered = false;
    bool m_armedByLevel = false;    // hysteresis state at m_searched
    uint64_t m_armFrame = 0;        // single mode takes crossings after this frame
    uint64_t m_historyTotalSeen = 0;
};

}  // namespace timedomain
