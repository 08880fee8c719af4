#pragma once

#include <cstdint>

namespace os {

// Milliseconds since the system started, wrapping at 2^32 (about every 49.7 days).
uint32_t TickCount();

// Sleeps `ms` milliseconds.
void SleepMs(uint32_t ms);

}  // namespace os
