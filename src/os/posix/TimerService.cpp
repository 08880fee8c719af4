#include "os/TimerService.h"

#include <condition_variable>

#include "os/TimerLoop.h"

// The timers' wait on Linux: a condition variable, whose timed wait is as fine as the system
// timer already is.
namespace os {

namespace {

class CConditionWait : public ITimerWait {
public:
    bool Begin() override { return true; }
    void End() override {}
    void Until(std::unique_lock<std::mutex>& lock,
               std::optional<TimerClock::time_point> due) override {
        if (due) {
            m_wake.wait_until(lock, *due);
        } else {
            m_wake.wait(lock);
        }
    }
    void Wake() override { m_wake.notify_all(); }

private:
    std::condition_variable m_wake;
};

}  // namespace

ITimerService& SystemTimerService() {
    // The loop is destroyed, and its thread joined, before the wait it uses.
    static struct {
        CConditionWait wait;
        CTimerLoop loop{wait};
    } service;
    return service.loop;
}

}  // namespace os
