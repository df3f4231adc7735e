/*
 * Checks that the event starts clear, that several sets before a wait merge into one wake, and
 * that a set from another thread wakes a blocked wait.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/AutoResetEvent.h"

TEST(AutoResetEvent, StartsClearAndSeveralSetsGiveOneWake) {
    AutoResetEvent ev;
    ASSERT_TRUE(ev.Create());
    EXPECT_FALSE(ev.Wait(0));
    ev.Set();
    ev.Set();
    ev.Set();
    EXPECT_TRUE(ev.Wait(0));
    EXPECT_FALSE(ev.Wait(0));  // auto-reset: the three sets were one wake
}

TEST(AutoResetEvent, WakesAWaiterFromAnotherThread) {
    AutoResetEvent ev;
    ASSERT_TRUE(ev.Create());
    std::thread setter([&] { ev.Set(); });
    EXPECT_TRUE(ev.Wait(5000));
    setter.join();
}

// Create is never called here, so the event stays closed and Wait fails at once even after a Set.
TEST(AutoResetEvent, ClosedEventIsNeverSet) {
    AutoResetEvent ev;
    ev.Set();
    EXPECT_FALSE(ev.IsOpen());
    EXPECT_FALSE(ev.Wait(0));
}
