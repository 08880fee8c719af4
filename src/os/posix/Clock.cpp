/*
 * Reads a monotonic millisecond count and sleeps for whole milliseconds.
 */
#include "os/Clock.h"

#include <time.h>

namespace os {

uint32_t TickCount() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    uint64_t ms =
        static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    // Keeps the low 32 bits, so the count wraps after about 49.7 days.
    return static_cast<uint32_t>(ms);
}

void SleepMs(uint32_t ms) {
    timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // After a signal, ts holds the time still left to sleep.
    while (nanosleep(&ts, &ts) != 0) {
    }
}

}  // namespace os
