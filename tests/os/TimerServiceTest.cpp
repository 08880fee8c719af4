#include <gtest/gtest.h>

#include <atomic>

#include "os/Clock.h"
#include "os/SystemTestSupport.h"
#include "os/TimerService.h"

namespace {

// What the callbacks of one test saw. `inside` tells whether a callback is running, so that an
// overlap of two shows.
struct Calls {
    std::atomic<int> count{0};
    std::atomic<int> finished{0};
    std::atomic<uint32_t> lastId{0};
    std::atomic<uintptr_t> lastUser{0};
    std::atomic<bool> inside{false};
    std::atomic<bool> overlapped{false};
    uint32_t sleepMs = 0;
    std::atomic<uint32_t> killOwnId{0};  // set while the timer runs: a callback kills it
};

void Record(uint32_t id, uint32_t, uintptr_t user, uintptr_t, uintptr_t) {
    auto* calls = reinterpret_cast<Calls*>(user);
    if (calls->inside.exchange(true)) {
        calls->overlapped = true;
    }
    calls->lastId = id;
    calls->lastUser = user;
    ++calls->count;
    if (calls->sleepMs != 0) {
        os::SleepMs(calls->sleepMs);
    }
    if (calls->killOwnId == id) {
        os::SystemTimerService().KillEvent(id);
    }
    calls->inside = false;
    ++calls->finished;
}

uintptr_t User(Calls& calls) {
    return reinterpret_cast<uintptr_t>(&calls);
}

TEST(TimerService, DeviceHasPeriods) {
    uint32_t periodMin = 0;
    uint32_t periodMax = 0;
    ASSERT_TRUE(os::SystemTimerService().GetDevCaps(periodMin, periodMax));
    EXPECT_GE(periodMin, 1u);
    EXPECT_GE(periodMax, 5000u);
}

// After KillEvent nothing more is called: the count stays while later periods pass.
TEST(TimerService, APeriodicTimerFiresUntilKilled) {
    os::ITimerService& timers = os::SystemTimerService();
    timers.BeginPeriod(1);
    for (int round = 0; round < 2; ++round) {  // the second round restarts the service's thread
        Calls calls;
        uint32_t id = timers.SetEvent(50, 1, Record, User(calls));
        ASSERT_NE(id, 0u);
        EXPECT_TRUE(WaitUntil([&] { return calls.count >= 4; })) << calls.count;
        timers.KillEvent(id);
        int count = calls.count;
        EXPECT_EQ(calls.finished, count);
        os::SleepMs(300);
        EXPECT_EQ(calls.count, count);
        EXPECT_EQ(calls.lastId, id);
        EXPECT_EQ(calls.lastUser, User(calls));
        timers.KillEvent(id);  // a second kill is harmless
    }
    timers.EndPeriod(1);
}

TEST(TimerService, CallbacksOfAllTimersRunOneAtATime) {
    os::ITimerService& timers = os::SystemTimerService();
    Calls calls;
    calls.sleepMs = 5;
    uint32_t a = timers.SetEvent(10, 1, Record, User(calls));
    uint32_t b = timers.SetEvent(15, 1, Record, User(calls));
    uint32_t c = timers.SetEvent(20, 1, Record, User(calls));
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    ASSERT_NE(c, 0u);
    EXPECT_NE(a, b);
    EXPECT_NE(b, c);
    EXPECT_TRUE(WaitUntil([&] { return calls.count >= 30; })) << calls.count;
    for (uint32_t id : {a, b, c}) {
        timers.KillEvent(id);
    }
    EXPECT_FALSE(calls.overlapped);
}

// KillEvent from another thread returns only once the running callback has returned. A second
// timer keeps the service's thread, so that it is not the join of the thread that waits.
TEST(TimerService, KillEventWaitsForTheRunningCallback) {
    os::ITimerService& timers = os::SystemTimerService();
    Calls idle;
    uint32_t keep = timers.SetEvent(60000, 1, Record, User(idle));
    ASSERT_NE(keep, 0u);
    Calls calls;
    calls.sleepMs = 300;
    uint32_t id = timers.SetEvent(20, 1, Record, User(calls));
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(WaitUntil([&] { return calls.inside.load(); }));
    timers.KillEvent(id);
    EXPECT_FALSE(calls.inside);
    EXPECT_EQ(calls.finished, calls.count);
    timers.KillEvent(keep);
}

// A callback's own KillEvent does not wait for itself. The service goes on: with another timer
// still running, and again with a new timer after its last one was killed this way.
TEST(TimerService, ACallbackMayKillItsOwnTimer) {
    os::ITimerService& timers = os::SystemTimerService();
    Calls others;
    uint32_t other = timers.SetEvent(30, 1, Record, User(others));
    ASSERT_NE(other, 0u);
    for (bool alone : {false, true}) {
        if (alone) {
            timers.KillEvent(other);
        }
        Calls calls;
        uint32_t id = timers.SetEvent(20, 1, Record, User(calls));
        ASSERT_NE(id, 0u) << alone;
        calls.killOwnId = id;
        ASSERT_TRUE(WaitUntil([&] { return calls.finished >= 1; })) << alone;
        int count = calls.count;
        Calls next;
        uint32_t nextId = timers.SetEvent(20, 1, Record, User(next));
        ASSERT_NE(nextId, 0u) << alone;
        EXPECT_TRUE(WaitUntil([&] { return next.count >= 5; })) << alone;
        EXPECT_EQ(calls.count, count) << alone;
        timers.KillEvent(id);  // already gone: harmless
        timers.KillEvent(nextId);
    }
}

}  // namespace
