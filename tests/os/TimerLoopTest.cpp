#include "os/TimerLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "os/SystemTestSupport.h"

namespace {

// A platform's part that counts how often its timing is set up and ended, and may refuse it.
class CCountingWait : public os::ITimerWait {
public:
    bool refuse = false;
    int begun = 0;
    int ended = 0;

    bool Begin() override {
        if (refuse) {
            return false;
        }
        ++begun;
        return true;
    }
    void End() override { ++ended; }
    // Polls: a wait may return before its due time, and the loop only waits again.
    void Until(std::unique_lock<std::mutex>& lock,
               std::optional<os::TimerClock::time_point>) override {
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        lock.lock();
    }
    void Wake() override {}
};

// The platform's timing is set up once for the timers' whole life and ended after the last one;
// refused, it makes no timer.
TEST(TimerLoop, ThePlatformsTimingLastsWhileATimerDoes) {
    CCountingWait wait;
    os::CTimerLoop loop(wait);
    for (int life = 1; life <= 2; ++life) {
        std::atomic<int> calls{0};
        uint32_t a = loop.Every(10, [&](uint32_t) { ++calls; });
        uint32_t b = loop.Every(10, [&](uint32_t) { ++calls; });
        ASSERT_NE(a, 0u);
        ASSERT_NE(b, 0u);
        EXPECT_TRUE(WaitUntil([&] { return calls >= 4; }));
        loop.Cancel(a);
        EXPECT_EQ(wait.ended, life - 1);
        loop.Cancel(b);
        EXPECT_EQ(wait.begun, life);
        EXPECT_EQ(wait.ended, life);
    }
    wait.refuse = true;
    EXPECT_EQ(loop.Every(10, [](uint32_t) {}), 0u);
    EXPECT_EQ(wait.begun, 2);
    EXPECT_EQ(wait.ended, 2);
}

}  // namespace
