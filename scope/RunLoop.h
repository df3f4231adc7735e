// The run loop's own state: what acquisition has done so far and whether it
// must end. (The wake-up event it waits on is the engine's NotifyEvent().)
// It lives apart from the settings, and from the window: a quit that comes
// while the window closes still finds it.
#pragma once

struct RunLoopState {
    int m_streamsStarted = 0;  // 1 once the first Start / Stop press started the streams
    int m_quit = 0;            // set when acquisition must end for good
};
