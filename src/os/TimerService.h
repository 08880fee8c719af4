#pragma once

#include <cstdint>

namespace os {

// The periodic timers of the detector, in the shape of the multimedia timers: the callbacks of
// all timers run one at a time on one thread of the service.
using TimerCallback = void (*)(uint32_t id, uint32_t msg, uintptr_t user, uintptr_t reserved1,
                               uintptr_t reserved2);

class ITimerService {
public:
    virtual ~ITimerService() = default;
    // The finest and the coarsest period the timer device offers, in ms.
    virtual bool GetDevCaps(uint32_t& periodMin, uint32_t& periodMax) = 0;
    virtual void BeginPeriod(uint32_t period) = 0;
    virtual void EndPeriod(uint32_t period) = 0;
    // A periodic timer; its id, or 0 when it cannot be had.
    virtual uint32_t SetEvent(uint32_t delayMs, uint32_t resolution, TimerCallback callback,
                              uintptr_t user) = 0;
    // When this returns, the timer's callback will not run again and is not running (unless the
    // caller is that callback itself).
    virtual void KillEvent(uint32_t id) = 0;
};

ITimerService& SystemTimerService();

}  // namespace os
