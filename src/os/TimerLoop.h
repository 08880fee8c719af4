#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "os/Thread.h"
#include "os/TimerService.h"

namespace os {

using TimerClock = std::chrono::steady_clock;

// The platform's part of the timers: how their thread waits for the next due time.
class ITimerWait {
public:
    virtual ~ITimerWait() = default;
    // Before the first timer: sets up the finest timing the platform offers. False when it has
    // none to offer, and then no timer is made.
    virtual bool Begin() = 0;
    // Once the last timer is gone and the thread has been joined.
    virtual void End() = 0;
    // Releases `lock` while it waits until `due` (without end when there is none) or until Wake;
    // it may also return sooner.
    virtual void Until(std::unique_lock<std::mutex>& lock,
                       std::optional<TimerClock::time_point> due) = 0;
    // Under the lock given to Until: the wait under way, or the next one, returns.
    virtual void Wake() = 0;
};

// The timers, written once for every platform. One thread of ours runs the callbacks of all
// timers, one at a time, each at its period; a callback that overran its period runs once more at
// once, not once for every period it missed.
//
// The thread exists while a timer does: it starts with the first timer and is joined when the
// last one is cancelled, and when the service is destroyed. Calls from a callback (on that
// thread) never start or join it; when a callback cancels the last timer, the thread waits until
// the next call from another thread, or the end of the service, joins it.
class CTimerLoop : public ITimerService {
public:
    explicit CTimerLoop(ITimerWait& wait) : m_wait(wait) {}
    ~CTimerLoop() override;
    CTimerLoop(const CTimerLoop&) = delete;
    CTimerLoop& operator=(const CTimerLoop&) = delete;

    uint32_t Every(uint32_t periodMs, TimerFn fn) override;
    void Cancel(uint32_t id) override;

private:
    struct Timer {
        TimerClock::duration period;
        TimerClock::time_point due;
        // Shared, so that a cancel from the callback itself does not destroy it while it runs.
        std::shared_ptr<const TimerFn> fn;
    };

    uint32_t Add(uint32_t periodMs, std::shared_ptr<const TimerFn> fn);
    bool Remove(uint32_t id);
    bool Reconcile();
    static void Run(void* self);
    void Loop();

    ITimerWait& m_wait;
    std::mutex m_control;  // the start and the join of the thread, and the platform's timing
    std::mutex m_mutex;    // everything below
    std::condition_variable m_idle;  // m_running has gone back to 0
    std::map<uint32_t, Timer> m_timers;
    uint32_t m_lastId = 0;
    uint32_t m_running = 0;
    bool m_quit = false;
    bool m_closing = false;
    bool m_begun = false;  // under m_control
    Thread m_thread;
};

}  // namespace os
