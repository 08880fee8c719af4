#pragma once

#include <atomic>
#include <cstdint>

namespace os {

// A thread of the module. Join waits until the thread's routine has returned and the thread is
// gone, so that no code of the module runs on it afterwards. On Windows each thread holds a
// reference on its image until it has left, so the image outlives every thread of its own; Join
// must never be called from DllMain.
class Thread {
public:
    using Routine = void (*)(void* arg);

    Thread() = default;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    // A thread must be joined before it is destroyed; a forgotten one is joined here.
    ~Thread();

    bool Start(Routine routine, void* arg);
    // A thread that nobody joins: it ends when its routine returns (on Windows taking its
    // image's reference along).
    static bool StartDetached(Routine routine, void* arg);
    bool IsStarted() const { return m_handle != 0; }
    // True when this is the calling thread.
    bool IsCurrent() const;
    void Join();

private:
    // Atomic: the new thread itself may ask IsCurrent while Start is still storing it.
    std::atomic<uintptr_t> m_handle{0};
};

}  // namespace os
