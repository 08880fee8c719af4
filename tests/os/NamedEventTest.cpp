/*
 * Checks that signals sent before a wait merge into one wake, that they reach the event through a
 * second handle or by name, and that a closed event is gone. Tests that need a blocked wait run
 * WaitOnce on a second thread and share a Waiter with it; joining that thread before the last look
 * at the count makes the count final.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "os/Clock.h"
#include "os/NamedEvent.h"
#include "os/SystemTestSupport.h"
#include "os/Thread.h"

namespace {

struct Waiter {
    os::NamedEvent* event;
    // Atomic because the test reads it while the waiting thread may still be running.
    std::atomic<int> wakes{0};
};

void WaitOnce(void* arg) {
    auto* waiter = static_cast<Waiter*>(arg);
    waiter->event->Wait();
    ++waiter->wakes;
}

TEST(NamedEvent, SignalsWhileNobodyWaitsMergeIntoOneWake) {
    std::string name = UniqueName("event");
    os::NamedEvent event;
    ASSERT_TRUE(event.Create(name));
    EXPECT_TRUE(event.IsOpen());
    event.Signal();
    event.Signal();
    EXPECT_TRUE(os::SignalNamedEvent(name));
    event.Wait();  // returns at once, and consumes all three

    Waiter waiter{&event};
    os::Thread thread;
    ASSERT_TRUE(thread.Start(WaitOnce, &waiter));
    // Gives a left-over signal time to show: the wait would return and the count would already be
    // 1.
    os::SleepMs(200);
    EXPECT_EQ(waiter.wakes, 0);  // nothing was left to wake it
    EXPECT_TRUE(os::SignalNamedEvent(name));
    thread.Join();
    EXPECT_EQ(waiter.wakes, 1);
}

TEST(NamedEvent, ASecondCreateOpensTheSameEvent) {
    std::string name = UniqueName("event");
    os::NamedEvent first;
    os::NamedEvent second;
    ASSERT_TRUE(first.Create(name));
    ASSERT_TRUE(second.Create(name));
    Waiter waiter{&second};
    os::Thread thread;
    ASSERT_TRUE(thread.Start(WaitOnce, &waiter));
    // May run before the thread reaches its wait; the event keeps the signal until a wait consumes
    // it, so the join returns either way.
    first.Signal();
    thread.Join();
    EXPECT_EQ(waiter.wakes, 1);
}

TEST(NamedEvent, NoEventNoSignal) {
    EXPECT_FALSE(os::SignalNamedEvent(UniqueName("missing")));

    std::string name = UniqueName("event");
    os::NamedEvent event;
    ASSERT_TRUE(event.Create(name));
    event.Close();
    EXPECT_FALSE(event.IsOpen());
    EXPECT_FALSE(os::SignalNamedEvent(name));  // gone with its last handle
    event.Signal();                            // a closed event ignores both
    event.Wait();
}

}  // namespace
