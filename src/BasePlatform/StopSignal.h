#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

// A stop request that waits give way to: a thread that pauses or sleeps through SleepFor wakes
// at once when a stop is asked for.
class CStopSignal {
public:
    void Request() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_requested = true;
        m_cv.notify_all();
    }
    bool Requested() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_requested;
    }
    // Sleeps `ms` milliseconds; false when a stop was asked for (before or during the sleep).
    bool SleepFor(uint32_t ms) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return !m_cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_requested; });
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_requested = false;
};
