#pragma once

#include <mutex>

// Re-entrant lock: the same thread may take it again; it is free once every Lock has its Unlock.
// lock()/unlock() make it usable with std::lock_guard and std::scoped_lock.
class CCriticalSection {
public:
    CCriticalSection() = default;
    CCriticalSection(const CCriticalSection&) = delete;
    CCriticalSection& operator=(const CCriticalSection&) = delete;

    void Lock() { m_mutex.lock(); }
    void Unlock() { m_mutex.unlock(); }
    void lock() { Lock(); }
    void unlock() { Unlock(); }

private:
    std::recursive_mutex m_mutex;
};
