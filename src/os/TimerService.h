#pragma once

#include <cstdint>
#include <functional>

namespace os {

// What a timer calls at each period, with the timer's id.
using TimerFn = std::function<void(uint32_t id)>;

// The periodic timers of the detector: the callbacks of all timers run one at a time on one
// thread of the service.
class ITimerService {
public:
    virtual ~ITimerService() = default;
    // Calls `fn` every `periodMs`, the first time one period from now, at the finest timing the
    // platform offers. The timer's id, or 0 when none can be had.
    virtual uint32_t Every(uint32_t periodMs, TimerFn fn) = 0;
    // When this returns, the timer's fn is not running and will not run again (unless the caller
    // is that fn itself). An id that is not, or no longer, a timer's is ignored.
    virtual void Cancel(uint32_t id) = 0;
};

ITimerService& SystemTimerService();

}  // namespace os
