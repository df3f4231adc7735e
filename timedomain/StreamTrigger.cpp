/*
 * Finds trigger crossings in a SampleHistory as frames arrive. Update is called again and again:
 * it works out which frames can be searched now that their post-trigger part is held, and Search
 * scans them once each, remembering where it stopped in m_searched. A crossing found gives a new
 * trace that starts preTrigger × traceFrames before it. Otherwise Auto mode shows the newest
 * frames, and Normal mode falls back to waiting. SetSettings and Arm reset the search state, and a
 * shrinking history total resets it as well.
 */
#include "timedomain/StreamTrigger.h"

#include <algorithm>
#include <cmath>

namespace timedomain {

void StreamTrigger::SetSettings(const TriggerSettings& s) {
    const bool modeChanged = s.mode != m_settings.mode;
    const bool searchChanged = s.edge != m_settings.edge || s.source != m_settings.source ||
                               s.level != m_settings.level;
    m_settings = s;
    // preTrigger is kept in [0, 1] and traceFrames at 2 or more.
    m_settings.preTrigger = std::clamp(m_settings.preTrigger, 0.0, 1.0);
    if (m_settings.traceFrames < 2) m_settings.traceFrames = 2;
    // A new edge, source or level disarms the hysteresis, so the signal must first pass the band
    // around the new level.
    if (searchChanged) m_armedByLevel = false;
    if (modeChanged) Arm();
}

void StreamTrigger::Arm() {
    m_result = TriggerResult{};
    m_result.state = m_settings.mode == TriggerMode::Auto ? RunState::Auto : RunState::Waiting;
    m_everTriggered = false;
    // Single ignores crossings at frames up to this total seen.
    m_armFrame = m_historyTotalSeen;
}

bool StreamTrigger::Search(const SampleHistory& h, uint64_t from, uint64_t to, double* where) {
    const TriggerSettings& s = m_settings;
    // Clamped to the last channel, so source 1 on a mono stream reads channel 0.
    const int ch = std::min(s.source, h.Channels() - 1);
    const bool rising = s.edge == TriggerEdge::Rising;
    const double level = s.level;
    const double pre = s.preTrigger * double(s.traceFrames);
    bool found = false;
    for (uint64_t i = from; i < to; ++i) {
        const double a = h.At(ch, i - 1), b = h.At(ch, i);
        // The trigger arms only once the signal has gone past the hysteresis band on the side the
        // edge starts from.
        if (rising ? a < level - s.hysteresis : a > level + s.hysteresis) m_armedByLevel = true;
        if (!m_armedByLevel) continue;
        if (rising ? (a < level && b >= level) : (a > level && b <= level)) {
            m_armedByLevel = false;
            // Crossing position interpolated between the two frames: a = -0.2, b = 0.3 at level 0
            // gives i - 1 + 0.4.
            const double t = double(i - 1) + (level - a) / (b - a);
            // The whole pre-trigger part must still be held.
            if (t - pre < double(h.Oldest())) continue;
            // In Single mode only a crossing after the arm counts.
            if (s.mode == TriggerMode::Single && i <= m_armFrame) continue;
            *where = t;
            found = true;
            // Single takes the first crossing and resumes after it; other modes keep scanning and
            // report the last crossing in range.
            if (s.mode == TriggerMode::Single) {
                m_searched = i + 1;
                return true;
            }
        }
    }
    m_searched = to;
    return found;
}

TriggerResult StreamTrigger::Update(const SampleHistory& history) {
    const TriggerSettings& s = m_settings;
    m_result.newTrace = false;
    const uint64_t total = history.Total();
    if (total < m_historyTotalSeen) {
        // The history started over (a new format): so does the search.
        m_searched = 0;
        m_armFrame = 0;
        m_armedByLevel = false;
        m_everTriggered = false;
        m_result.hasTrace = false;
        if (m_result.state == RunState::Running) m_result.state = RunState::Waiting;
    }
    m_historyTotalSeen = total;

    // A Single trace stays as it is until Arm is called.
    if (s.mode == TriggerMode::Single && m_result.state == RunState::Stopped) return m_result;
    if (history.Channels() == 0 || total < 2) return m_result;

    const double L = double(s.traceFrames);
    const double pre = s.preTrigger * L;
    // A crossing at frame i can be shown once the frames after it are held.
    const uint64_t post = uint64_t(std::ceil(L - pre)) + 1;
    // Resumes where the last search stopped; at least Oldest() + 1 so that frame i - 1 is still
    // held.
    const uint64_t from = std::max<uint64_t>({m_searched, history.Oldest() + 1, 1});
    const uint64_t to = total > post ? total - post + 1 : 0;

    double t = 0;
    if (to > from && Search(history, from, to, &t)) {
        // Cut to Oldest(), though Search already refused crossings whose pre-trigger part is gone.
        uint64_t start = uint64_t(std::floor(t - pre));
        if (start < history.Oldest()) start = history.Oldest();
        m_result.hasTrace = true;
        m_result.newTrace = true;
        m_result.start = start;
        // The fractional frame of the crossing within the trace.
        m_result.triggerOffset = t - double(start);
        m_result.state = s.mode == TriggerMode::Single ? RunState::Stopped : RunState::Running;
        m_lastTrigger = t;
        m_everTriggered = true;
        return m_result;
    }

    // How long the search has gone on since the last trigger: the
    // crossings up to frame m_searched - 1 have been looked at.
    const double quiet = m_everTriggered ? double(m_searched) - 1.0 - m_lastTrigger : 0.0;
    // Auto free-runs when nothing has ever triggered, or when the quiet spell exceeds the timeout.
    if (s.mode == TriggerMode::Auto && (!m_everTriggered || quiet > double(s.autoTimeoutFrames))) {
        // Only when the newest traceFrames frames are all still held; otherwise the last trace is
        // kept.
        if (total >= s.traceFrames && total - s.traceFrames >= history.Oldest()) {
            m_result.hasTrace = true;
            m_result.newTrace = true;
            m_result.start = total - s.traceFrames;
            m_result.triggerOffset = pre;
        }
        m_result.state = RunState::Auto;
    } else if (s.mode == TriggerMode::Normal &&
               (!m_everTriggered || quiet > double(std::max(s.traceFrames, s.autoTimeoutFrames)))) {
        m_result.state = RunState::Waiting;
    }
    return m_result;
}

}  // namespace timedomain
