#include "os/TimerService.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <new>

#include "os/Thread.h"

// One thread of ours runs every callback, one at a time, at its period. The thread exists only
// while a timer does: it starts with the first timer and is joined when the last one is killed,
// so an unloaded module leaves no thread behind.
namespace os {

namespace {

using Clock = std::chrono::steady_clock;

class CTimerThread : public ITimerService {
public:
    ~CTimerThread() override {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_quit = true;
            m_wake.notify_all();
        }
        m_thread.Join();
    }

    uint32_t Every(uint32_t periodMs, TimerFn fn) override {
        if (periodMs == 0 || !fn) {
            return 0;
        }
        try {
            auto shared = std::make_shared<const TimerFn>(std::move(fn));
            std::unique_lock<std::mutex> lock(m_mutex);
            if (!m_thread.IsStarted()) {
                m_quit = false;
                if (!m_thread.Start(Run, this)) {
                    return 0;
                }
            }
            uint32_t id = ++m_lastId == 0 ? ++m_lastId : m_lastId;
            auto period = std::chrono::milliseconds(periodMs);
            m_timers[id] = {period, Clock::now() + period, std::move(shared)};
            m_wake.notify_all();
            return id;
        } catch (const std::bad_alloc&) {
            return 0;
        }
    }

    void Cancel(uint32_t id) override {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_timers.erase(id) == 0) {
            return;
        }
        if (m_thread.IsCurrent()) {
            return;
        }
        m_idle.wait(lock, [&] { return m_running != id; });
        if (m_timers.empty()) {
            m_quit = true;
            m_wake.notify_all();
            lock.unlock();
            m_thread.Join();
        }
    }

private:
    struct Timer {
        Clock::duration period;
        Clock::time_point due;
        // Shared, so that a cancel from the callback itself does not destroy it while it runs.
        std::shared_ptr<const TimerFn> fn;
    };

    static void Run(void* self) { static_cast<CTimerThread*>(self)->Loop(); }

    void Loop() {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_quit) {
            auto next = m_timers.end();
            for (auto it = m_timers.begin(); it != m_timers.end(); ++it) {
                if (next == m_timers.end() || it->second.due < next->second.due) {
                    next = it;
                }
            }
            if (next == m_timers.end()) {
                m_wake.wait(lock);
                continue;
            }
            // A copy: the timer may be killed, and its entry erased, while this thread waits.
            Clock::time_point due = next->second.due;
            if (Clock::now() < due) {
                m_wake.wait_until(lock, due);
                continue;
            }
            uint32_t id = next->first;
            Timer timer = next->second;
            // A callback that overran its period runs once more at once, not once for every
            // period it missed.
            next->second.due = std::max(timer.due + timer.period, Clock::now());
            m_running = id;
            lock.unlock();
            (*timer.fn)(id);
            lock.lock();
            m_running = 0;
            m_idle.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::map<uint32_t, Timer> m_timers;
    uint32_t m_lastId = 0;
    uint32_t m_running = 0;
    bool m_quit = false;
    Thread m_thread;
};

}  // namespace

ITimerService& SystemTimerService() {
    static CTimerThread service;
    return service;
}

}  // namespace os
