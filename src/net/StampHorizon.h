#pragma once

#include <chrono>

#include "protocol/Stamp.h"

// Whether a stamp lies more than a day after `now`, the PC's clock. No list can have been
// published then; the day leaves room for a PC whose stamps are in local time.
bool StampPastHorizon(const Stamp& stamp, std::chrono::system_clock::time_point now);
