#pragma once

#include "protocol/Stamp.h"

// Orders two stamps by year, month, day, hour, minute, second and milliseconds (the day of week
// is skipped): 1 when a is later, -1 when earlier, 0 when equal.
int CompareStamp(const Stamp& a, const Stamp& b);
