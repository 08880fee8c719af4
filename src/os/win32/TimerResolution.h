#pragma once

#include <algorithm>
#include <cstdint>

namespace os {

// The resolution the timers ask of a timer device that offers periods from `periodMin` to
// `periodMax` ms: its finest, but at least 1 ms and at most its coarsest.
inline uint32_t TimerResolution(uint32_t periodMin, uint32_t periodMax) {
    return std::min(std::max(periodMin, 1u), periodMax);
}

}  // namespace os
