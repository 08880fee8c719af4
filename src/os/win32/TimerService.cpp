#include "os/TimerService.h"

// <mmsystem.h> needs the types of <windows.h>, so it comes after it.
#include <windows.h>

#include <mmsystem.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "BasePlatform/Trace.h"
#include "os/Thread.h"
#include "os/win32/TimerResolution.h"

// The multimedia timers, with the callbacks on a thread of ours.
//
// winmm runs callbacks on a thread of its own, which holds no reference on the module and could
// be inside the module's code while an unload takes the code away. So every timer is made with
// TIME_CALLBACK_EVENT_SET: winmm only sets an auto-reset event of the timer. One dispatch thread
// of ours (an os::Thread, which holds the module's image while it runs) waits on the timers'
// events and a wake event and calls the callbacks one at a time, with the timer's id.
// TIME_KILL_SYNCHRONOUS: once timeKillEvent has returned, winmm sets that timer's event no more.
//
// The dispatch thread exists while a timer does: it is started with the first timer and joined
// when the last one is killed, and when the service is destroyed. Calls from a callback (on the
// dispatch thread) never start or join it; when a callback kills the last timer, the thread
// waits until the next call from another thread, or the end of the service, joins it.
//
// The process's timer resolution is raised to the device's finest period (timeBeginPeriod) when
// the first timer is made, and lowered again (timeEndPeriod) when the last one is gone. No timer
// is made when the device cannot be queried.
//
// A killed timer's event goes to m_retired. It is closed only while no wait can be using it: by
// the dispatch thread between two waits, or by the caller that has joined that thread.
namespace os {

namespace {

constexpr DWORD kWaitRetryMs = 100;
constexpr UINT kTimerFlags = TIME_PERIODIC | TIME_CALLBACK_EVENT_SET | TIME_KILL_SYNCHRONOUS;
// One wait takes at most MAXIMUM_WAIT_OBJECTS handles, the wake event among them.
constexpr size_t kMaxTimers = MAXIMUM_WAIT_OBJECTS - 1;
static_assert(sizeof(TIMECAPS) == 8);

// A CRITICAL_SECTION for std::lock_guard and std::unique_lock, so that an exception (a failed
// allocation) never leaves it held.
class CriticalSection {
public:
    CriticalSection() { InitializeCriticalSection(&m_section); }
    ~CriticalSection() { DeleteCriticalSection(&m_section); }
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void lock() { EnterCriticalSection(&m_section); }
    void unlock() { LeaveCriticalSection(&m_section); }
    CRITICAL_SECTION* Native() { return &m_section; }

private:
    CRITICAL_SECTION m_section;
};

using Guard = std::lock_guard<CriticalSection>;
using Lock = std::unique_lock<CriticalSection>;

class CMultimediaTimers : public ITimerService {
public:
    CMultimediaTimers() {
        InitializeConditionVariable(&m_idle);
        m_wake = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    }

    ~CMultimediaTimers() override {
        Guard control(m_control);
        // A callback that is still running may add a timer before its thread is joined.
        for (bool done = false; !done;) {
            {
                Guard guard(m_lock);
                while (!m_timers.empty()) {
                    Remove(m_timers.begin()->first);
                }
            }
            Reconcile();
            Guard guard(m_lock);
            done = m_timers.empty();
        }
        if (m_wake != nullptr) {
            CloseHandle(m_wake);
        }
    }

    uint32_t Every(uint32_t periodMs, TimerFn fn) override {
        if (!fn || m_wake == nullptr) {
            return 0;
        }
        std::shared_ptr<const TimerFn> shared;
        try {
            shared = std::make_shared<const TimerFn>(std::move(fn));
        } catch (const std::bad_alloc&) {
            return 0;
        }
        if (OnDispatchThread()) {
            return Add(periodMs, std::move(shared));
        }
        Guard control(m_control);
        if (!RaiseResolution()) {
            return 0;
        }
        uint32_t id = Add(periodMs, std::move(shared));
        if (id == 0) {
            Reconcile();  // lowers the resolution again when no timer is left
            return 0;
        }
        if (!Reconcile()) {
            {
                Guard guard(m_lock);
                Remove(id);
            }
            Reconcile();
            id = 0;
        }
        return id;
    }

    void Cancel(uint32_t id) override {
        if (OnDispatchThread()) {
            Guard guard(m_lock);
            Remove(id);
            return;
        }
        Guard control(m_control);
        {
            Lock lock(m_lock);
            if (Remove(id)) {
                WaitWhileRunning(id);
            }
        }
        Reconcile();
    }

private:
    struct Timer {
        HANDLE event;
        // Shared, so that a cancel from the callback itself does not destroy it while it runs.
        std::shared_ptr<const TimerFn> fn;
    };

    bool OnDispatchThread() const { return m_dispatcher.load() == GetCurrentThreadId(); }

    // Under m_control (or on the dispatch thread, where the resolution is raised already).
    bool RaiseResolution() {
        if (m_resolution != 0) {
            return true;
        }
        TIMECAPS caps{};
        if (timeGetDevCaps(&caps, sizeof caps) != TIMERR_NOERROR) {
            ORVANE_TRACE("no timer device");
            return false;
        }
        UINT resolution = TimerResolution(caps.wPeriodMin, caps.wPeriodMax);
        timeBeginPeriod(resolution);
        m_resolution = resolution;
        return true;
    }

    // Under m_control and m_lock, with no timer and no dispatch thread left.
    void LowerResolution() {
        if (m_resolution != 0) {
            timeEndPeriod(m_resolution);
            m_resolution = 0;
        }
    }

    uint32_t Add(uint32_t periodMs, std::shared_ptr<const TimerFn> fn) {
        HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        if (event == nullptr) {
            return 0;
        }
        Guard guard(m_lock);
        uint32_t id = 0;
        if (m_timers.size() < kMaxTimers) {
            // With TIME_CALLBACK_EVENT_SET the "callback" is the event's handle.
            id = timeSetEvent(periodMs, m_resolution,
                              reinterpret_cast<LPTIMECALLBACK>(reinterpret_cast<uintptr_t>(event)),
                              0, kTimerFlags);
        }
        if (id != 0) {
            try {
                m_timers[id] = {event, std::move(fn)};
                ::SetEvent(m_wake);
                return id;
            } catch (const std::bad_alloc&) {
                timeKillEvent(id);
            }
        }
        CloseHandle(event);
        return 0;
    }

    // Under m_lock. False when there is no such timer.
    bool Remove(uint32_t id) {
        auto it = m_timers.find(id);
        if (it == m_timers.end()) {
            return false;
        }
        timeKillEvent(id);
        m_retired.push_back(it->second.event);
        m_timers.erase(it);
        // The dispatch thread stops waiting on the event.
        ::SetEvent(m_wake);
        return true;
    }

    // Under m_lock: until the timer's callback, if it runs, has returned. Cancels come from the
    // module's own threads, never from DllMain, so a callback that waits for the loader gets it.
    void WaitWhileRunning(uint32_t id) {
        while (m_running == id) {
            SleepConditionVariableCS(&m_idle, m_lock.Native(), INFINITE);
        }
    }

    // Under m_control, never on the dispatch thread: starts the thread when a timer exists and
    // none runs, joins it when none exists. False when it cannot be started.
    bool Reconcile() {
        for (;;) {
            bool running = m_thread.IsStarted();
            {
                Guard guard(m_lock);
                bool wanted = !m_timers.empty();
                if (!running) {
                    CloseRetired();
                }
                if (wanted == running) {
                    if (!wanted) {
                        LowerResolution();
                    }
                    return true;
                }
                m_quit = running;
                if (running) {
                    ::SetEvent(m_wake);
                }
            }
            if (running) {
                m_thread.Join();
                m_dispatcher = 0;
            } else if (!m_thread.Start(Run, this)) {
                ORVANE_TRACE("cannot start the timer thread");
                return false;
            }
        }
    }

    // Under m_lock, while no wait uses the events.
    void CloseRetired() {
        for (HANDLE event : m_retired) {
            CloseHandle(event);
        }
        m_retired.clear();
    }

    static void Run(void* self) { static_cast<CMultimediaTimers*>(self)->Loop(); }

    void Loop() {
        m_dispatcher = GetCurrentThreadId();
        // Reserved before the lock is taken: filling them cannot fail under it.
        std::vector<HANDLE> handles;
        std::vector<uint32_t> ids;
        handles.reserve(MAXIMUM_WAIT_OBJECTS);
        ids.reserve(MAXIMUM_WAIT_OBJECTS);
        Lock lock(m_lock);
        while (!m_quit) {
            CloseRetired();
            handles.assign(1, m_wake);
            ids.assign(1, 0);
            for (const auto& [id, timer] : m_timers) {
                handles.push_back(timer.event);
                ids.push_back(id);
            }
            lock.unlock();
            DWORD woken = WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(),
                                                 FALSE, INFINITE);
            if (woken == WAIT_FAILED) {
                ORVANE_TRACE("the timer thread's wait failed (%lu)", GetLastError());
                Sleep(kWaitRetryMs);
            }
            lock.lock();
            // Every timer whose event is set gets one call, in the order of the ids, so that a
            // slow callback lets no other timer starve.
            for (size_t i = 1; i < handles.size() && !m_quit; ++i) {
                if (woken == WAIT_OBJECT_0 + i ||
                    WaitForSingleObject(handles[i], 0) == WAIT_OBJECT_0) {
                    Dispatch(lock, ids[i], handles[i]);
                }
            }
        }
    }

    // The callback runs with `lock` released.
    void Dispatch(Lock& lock, uint32_t id, HANDLE event) {
        auto it = m_timers.find(id);
        // Not for a timer killed meanwhile, nor for a new timer that winmm gave the same id.
        if (it == m_timers.end() || it->second.event != event) {
            return;
        }
        Timer timer = it->second;
        m_running = id;
        lock.unlock();
        (*timer.fn)(id);
        lock.lock();
        m_running = 0;
        WakeAllConditionVariable(&m_idle);
    }

    CriticalSection m_control;  // the start and the join of the thread
    CriticalSection m_lock;     // everything below
    CONDITION_VARIABLE m_idle;  // m_running has gone back to 0
    HANDLE m_wake = nullptr;
    std::map<uint32_t, Timer> m_timers;
    std::vector<HANDLE> m_retired;
    uint32_t m_running = 0;
    bool m_quit = false;
    std::atomic<DWORD> m_dispatcher{0};
    std::atomic<UINT> m_resolution{0};  // 0 while the resolution is not raised
    Thread m_thread;
};

}  // namespace

ITimerService& SystemTimerService() {
    static CMultimediaTimers service;
    return service;
}

}  // namespace os
