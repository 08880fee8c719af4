#pragma once

#include "common/JsonFields.h"
#include "protocol/Stamp.h"

// A stamp as JSON: {year, month, dayOfWeek, day, hour, minute, second, milliseconds}.
Json StampToJson(const Stamp& stamp);
// The stamp under `key` of the object that `fields` reads; a missing one is all zeros.
Stamp StampField(const JsonFields& fields, const char* key);
