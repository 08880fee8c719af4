#pragma once

#include <atomic>
#include <cstdint>

namespace os {

// A thread of the module. Join waits until the thread's routine has returned and the thread is
// gone, so that no code of the module runs on it afterwards. On Windows Join may be called from
// DllMain; there a routine that has not returned within 10 s is ended by force, so that an
// unload never hangs the host.
class Thread {
public:
    using Routine = void (*)(void* arg);

    Thread() = default;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    // A thread must be joined before it is destroyed; a forgotten one is joined here.
    ~Thread();

    bool Start(Routine routine, void* arg);
    bool IsStarted() const { return m_handle != 0; }
    // True when this is the calling thread.
    bool IsCurrent() const;
    void Join();

private:
    // Atomic: the new thread itself may ask IsCurrent while Start is still storing it.
    std::atomic<uintptr_t> m_handle{0};
    // Windows: the event the thread sets when its routine has returned; unused by the posix
    // backend.
    [[maybe_unused]] uintptr_t m_parked = 0;
};

}  // namespace os
