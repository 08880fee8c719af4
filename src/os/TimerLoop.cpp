#include "os/TimerLoop.h"

#include <algorithm>
#include <new>

#include "BasePlatform/Trace.h"

namespace os {

CTimerLoop::~CTimerLoop() {
    std::lock_guard<std::mutex> control(m_control);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A callback that is still running adds no timer any more.
        m_closing = true;
        m_timers.clear();
    }
    Reconcile();
}

uint32_t CTimerLoop::Every(uint32_t periodMs, TimerFn fn) {
    if (periodMs == 0 || !fn) {
        return 0;
    }
    std::shared_ptr<const TimerFn> shared;
    try {
        shared = std::make_shared<const TimerFn>(std::move(fn));
    } catch (const std::bad_alloc&) {
        return 0;
    }
    if (m_thread.IsCurrent()) {
        // From a callback: the thread runs and the platform's timing is set up.
        return Add(periodMs, std::move(shared));
    }
    std::lock_guard<std::mutex> control(m_control);
    if (!m_begun) {
        if (!m_wait.Begin()) {
            return 0;
        }
        m_begun = true;
    }
    uint32_t id = Add(periodMs, std::move(shared));
    if (id != 0 && Reconcile()) {
        return id;
    }
    if (id != 0) {
        std::lock_guard<std::mutex> lock(m_mutex);
        Remove(id);
    }
    Reconcile();  // ends the platform's timing again when no timer is left
    return 0;
}

void CTimerLoop::Cancel(uint32_t id) {
    if (m_thread.IsCurrent()) {
        // A callback's own cancel cannot wait for itself.
        std::lock_guard<std::mutex> lock(m_mutex);
        Remove(id);
        return;
    }
    std::lock_guard<std::mutex> control(m_control);
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (Remove(id)) {
            // Without a time limit: cancels come from the module's own threads, never from the
            // loader's, so a callback that waits for the loader gets it.
            m_idle.wait(lock, [&] { return m_running != id; });
        }
    }
    Reconcile();
}

uint32_t CTimerLoop::Add(uint32_t periodMs, std::shared_ptr<const TimerFn> fn) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_closing) {
        return 0;
    }
    uint32_t id = m_lastId;
    do {
        ++id;
    } while (id == 0 || m_timers.count(id) != 0);
    auto period = std::chrono::milliseconds(periodMs);
    try {
        m_timers.emplace(id, Timer{period, TimerClock::now() + period, std::move(fn)});
    } catch (const std::bad_alloc&) {
        return 0;
    }
    m_lastId = id;
    m_wait.Wake();
    return id;
}

// Under m_mutex. False when there is no such timer.
bool CTimerLoop::Remove(uint32_t id) {
    if (m_timers.erase(id) == 0) {
        return false;
    }
    // The thread stops waiting for the timer's due time.
    m_wait.Wake();
    return true;
}

// Under m_control, never on the thread: starts the thread when a timer exists and none runs,
// joins it when none exists, and ends the platform's timing with it. False when the thread cannot
// be started.
bool CTimerLoop::Reconcile() {
    for (;;) {
        bool running = m_thread.IsStarted();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            bool wanted = !m_timers.empty();
            if (wanted == running) {
                if (!wanted && m_begun) {
                    m_wait.End();
                    m_begun = false;
                }
                return true;
            }
            m_quit = running;
            if (running) {
                m_wait.Wake();
            }
        }
        if (running) {
            m_thread.Join();
        } else if (!m_thread.Start(Run, this)) {
            ORVANE_TRACE("cannot start the timer thread");
            return false;
        }
    }
}

void CTimerLoop::Run(void* self) {
    static_cast<CTimerLoop*>(self)->Loop();
}

void CTimerLoop::Loop() {
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_quit) {
        // The earliest due time; of two equal ones the lower id, so that a slow callback lets no
        // other timer starve.
        auto next = std::min_element(
            m_timers.begin(), m_timers.end(),
            [](const auto& a, const auto& b) { return a.second.due < b.second.due; });
        if (next == m_timers.end()) {
            m_wait.Until(lock, std::nullopt);
            continue;
        }
        if (TimerClock::now() < next->second.due) {
            m_wait.Until(lock, next->second.due);
            continue;
        }
        uint32_t id = next->first;
        // A copy: the timer may be cancelled, and its entry erased, while its callback runs.
        std::shared_ptr<const TimerFn> fn = next->second.fn;
        next->second.due = std::max(next->second.due + next->second.period, TimerClock::now());
        m_running = id;
        lock.unlock();
        (*fn)(id);
        lock.lock();
        m_running = 0;
        m_idle.notify_all();
    }
}

}  // namespace os
