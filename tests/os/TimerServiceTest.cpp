#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "os/Clock.h"
#include "os/SystemTestSupport.h"
#include "os/TimerService.h"
#include "os/win32/TimerResolution.h"

namespace {

// What the callbacks of one test saw. `inside` tells whether a callback is running, so that an
// overlap of two shows.
struct Calls {
    std::atomic<int> count{0};
    std::atomic<int> finished{0};
    std::atomic<uint32_t> lastId{0};
    std::atomic<bool> inside{false};
    std::atomic<bool> overlapped{false};
    uint32_t sleepMs = 0;
    std::atomic<uint32_t> cancelOwnId{0};  // set while the timer runs: a callback cancels it
};

// A callback that records its calls into `calls`.
os::TimerFn Record(Calls& calls) {
    return [&calls](uint32_t id) {
        if (calls.inside.exchange(true)) {
            calls.overlapped = true;
        }
        calls.lastId = id;
        ++calls.count;
        if (calls.sleepMs != 0) {
            os::SleepMs(calls.sleepMs);
        }
        if (calls.cancelOwnId == id) {
            os::SystemTimerService().Cancel(id);
        }
        calls.inside = false;
        ++calls.finished;
    };
}

TEST(TimerService, ResolutionIsTheDevicesFinestPeriodOfAtLeastOneMs) {
    struct Case {
        uint32_t periodMin;
        uint32_t periodMax;
        uint32_t resolution;
    };
    for (const Case& c : {Case{1, 1000000, 1}, Case{0, 16, 1}, Case{5, 1000, 5}}) {
        EXPECT_EQ(os::TimerResolution(c.periodMin, c.periodMax), c.resolution)
            << c.periodMin << ".." << c.periodMax;
    }
}

TEST(TimerService, NoTimerWithoutAPeriodOrAFunction) {
    Calls calls;
    EXPECT_EQ(os::SystemTimerService().Every(0, Record(calls)), 0u);
    EXPECT_EQ(os::SystemTimerService().Every(50, nullptr), 0u);
}

// After Cancel nothing more is called: the count stays while later periods pass.
TEST(TimerService, APeriodicTimerFiresUntilCancelled) {
    os::ITimerService& timers = os::SystemTimerService();
    for (int round = 0; round < 2; ++round) {  // the second round restarts the service's thread
        Calls calls;
        uint32_t id = timers.Every(50, Record(calls));
        ASSERT_NE(id, 0u);
        EXPECT_TRUE(WaitUntil([&] { return calls.count >= 4; })) << calls.count;
        timers.Cancel(id);
        int count = calls.count;
        EXPECT_EQ(calls.finished, count);
        os::SleepMs(300);
        EXPECT_EQ(calls.count, count);
        EXPECT_EQ(calls.lastId, id);
        timers.Cancel(id);  // a second cancel is harmless
    }
}

TEST(TimerService, CallbacksOfAllTimersRunOneAtATime) {
    os::ITimerService& timers = os::SystemTimerService();
    Calls calls;
    calls.sleepMs = 5;
    uint32_t a = timers.Every(10, Record(calls));
    uint32_t b = timers.Every(15, Record(calls));
    uint32_t c = timers.Every(20, Record(calls));
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    ASSERT_NE(c, 0u);
    EXPECT_NE(a, b);
    EXPECT_NE(b, c);
    EXPECT_TRUE(WaitUntil([&] { return calls.count >= 30; })) << calls.count;
    for (uint32_t id : {a, b, c}) {
        timers.Cancel(id);
    }
    EXPECT_FALSE(calls.overlapped);
}

// More timers than one wait of the platform can take handles for.
TEST(TimerService, ManyTimersAllFire) {
    os::ITimerService& timers = os::SystemTimerService();
    constexpr size_t kTimers = 100;
    std::vector<Calls> calls(kTimers);
    std::vector<uint32_t> ids;
    for (Calls& each : calls) {
        ids.push_back(timers.Every(20, Record(each)));
        ASSERT_NE(ids.back(), 0u) << ids.size();
    }
    EXPECT_TRUE(WaitUntil([&] {
        return std::all_of(calls.begin(), calls.end(), [](const Calls& c) { return c.count >= 2; });
    }));
    for (uint32_t id : ids) {
        timers.Cancel(id);
    }
}

// Cancel from another thread returns only once the running callback has returned. A second
// timer keeps the service's thread, so that it is not the join of the thread that waits.
TEST(TimerService, CancelWaitsForTheRunningCallback) {
    os::ITimerService& timers = os::SystemTimerService();
    Calls idle;
    uint32_t keep = timers.Every(60000, Record(idle));
    ASSERT_NE(keep, 0u);
    Calls calls;
    calls.sleepMs = 300;
    uint32_t id = timers.Every(20, Record(calls));
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(WaitUntil([&] { return calls.inside.load(); }));
    timers.Cancel(id);
    EXPECT_FALSE(calls.inside);
    EXPECT_EQ(calls.finished, calls.count);
    timers.Cancel(keep);
}

// A callback's own Cancel does not wait for itself, and the function it runs in stays alive until
// it returns. The service goes on: with another timer still running, and again with a new timer
// after its last one was cancelled this way.
TEST(TimerService, ACallbackMayCancelItsOwnTimer) {
    os::ITimerService& timers = os::SystemTimerService();
    Calls others;
    uint32_t other = timers.Every(30, Record(others));
    ASSERT_NE(other, 0u);
    for (bool alone : {false, true}) {
        if (alone) {
            timers.Cancel(other);
        }
        Calls calls;
        uint32_t id = timers.Every(20, Record(calls));
        ASSERT_NE(id, 0u) << alone;
        calls.cancelOwnId = id;
        ASSERT_TRUE(WaitUntil([&] { return calls.finished >= 1; })) << alone;
        int count = calls.count;
        Calls next;
        uint32_t nextId = timers.Every(20, Record(next));
        ASSERT_NE(nextId, 0u) << alone;
        EXPECT_TRUE(WaitUntil([&] { return next.count >= 5; })) << alone;
        EXPECT_EQ(calls.count, count) << alone;
        timers.Cancel(id);  // already gone: harmless
        timers.Cancel(nextId);
    }
}

}  // namespace
