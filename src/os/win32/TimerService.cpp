#include "os/TimerService.h"

// <mmsystem.h> needs the types of <windows.h>, so it comes after it.
#include <windows.h>

#include <mmsystem.h>

#include <algorithm>

#include "BasePlatform/Trace.h"
#include "os/TimerLoop.h"
#include "os/win32/TimerResolution.h"

// The timers' wait on Windows: an auto-reset event that Wake sets, waited for with a time-out in
// milliseconds. The time-outs are as fine as the process's timer resolution, which is raised to
// the timer device's finest period (timeBeginPeriod) while a timer exists and lowered again
// (timeEndPeriod) after the last one. No timer is made when the device cannot be queried.
//
// One event for every timer: the number of timers is not bound by what one wait can take, and
// no thread of winmm's runs for us.
namespace os {

namespace {

constexpr DWORD kWaitRetryMs = 100;
static_assert(sizeof(TIMECAPS) == 8);

class CEventWait : public ITimerWait {
public:
    CEventWait() : m_wake(CreateEventA(nullptr, FALSE, FALSE, nullptr)) {}
    ~CEventWait() override {
        if (m_wake != nullptr) {
            CloseHandle(m_wake);
        }
    }
    CEventWait(const CEventWait&) = delete;
    CEventWait& operator=(const CEventWait&) = delete;

    bool Begin() override {
        if (m_wake == nullptr) {
            return false;
        }
        TIMECAPS caps{};
        if (timeGetDevCaps(&caps, sizeof caps) != TIMERR_NOERROR) {
            ORVANE_TRACE("no timer device");
            return false;
        }
        m_resolution = TimerResolution(caps.wPeriodMin, caps.wPeriodMax);
        timeBeginPeriod(m_resolution);
        return true;
    }

    void End() override { timeEndPeriod(m_resolution); }

    void Until(std::unique_lock<std::mutex>& lock,
               std::optional<TimerClock::time_point> due) override {
        DWORD timeoutMs = INFINITE;
        if (due) {
            // Rounded up: a wait that ends before the due time only comes round again.
            auto left = std::chrono::ceil<std::chrono::milliseconds>(*due - TimerClock::now());
            timeoutMs = static_cast<DWORD>(
                std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, INFINITE - 1));
        }
        lock.unlock();
        // A Wake between the unlock and the wait leaves the event set: it is not lost.
        if (WaitForSingleObject(m_wake, timeoutMs) == WAIT_FAILED) {
            ORVANE_TRACE("the timer thread's wait failed (%lu)", GetLastError());
            Sleep(kWaitRetryMs);
        }
        lock.lock();
    }

    void Wake() override { ::SetEvent(m_wake); }

private:
    HANDLE m_wake;
    UINT m_resolution = 0;
};

}  // namespace

ITimerService& SystemTimerService() {
    // The loop is destroyed, and its thread joined, before the wait it uses.
    static struct {
        CEventWait wait;
        CTimerLoop loop{wait};
    } service;
    return service.loop;
}

}  // namespace os
