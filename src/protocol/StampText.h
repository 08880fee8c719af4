#pragma once

#include <string>

#include "protocol/Stamp.h"

// A stamp as a person reads it, every field but the day of week: "2026-12-17 10:00:00.250".
// Fields out of their usual range are shown as they are ("2026-13-40 99:00:00.000").
std::string StampText(const Stamp& stamp);
