/*
 * Millisecond tick count, wrapping to 0 after about 49.7 days, and sleep.
 */
#include "os/Clock.h"

#include <windows.h>

namespace os {

uint32_t TickCount() {
    return GetTickCount();
}

void SleepMs(uint32_t ms) {
    Sleep(ms);
}

}  // namespace os
