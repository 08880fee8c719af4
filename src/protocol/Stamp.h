#pragma once

#include <cstdint>

#include "BasePlatform/Packet.h"

// A time stamp in the layout of the platform's SYSTEMTIME. The system never makes one from the
// clock: it stores, compares and sends back the stamps it receives. All zeros means "no list".
struct Stamp {
    uint16_t wYear = 0;
    uint16_t wMonth = 0;
    uint16_t wDayOfWeek = 0;
    uint16_t wDay = 0;
    uint16_t wHour = 0;
    uint16_t wMinute = 0;
    uint16_t wSecond = 0;
    uint16_t wMilliseconds = 0;

    static constexpr uint32_t kWireSize = 16;

    bool operator==(const Stamp&) const = default;
};

// Eight big-endian 16-bit values in field order; the first failure ends with -1.
int ReadStamp(CReadPktStreamData& stream, Stamp& stamp);
int WriteStamp(CWritePktStreamData& stream, const Stamp& stamp);

// True when every field lies within a real date and time: year 1601-30827 (the platform's
// SYSTEMTIME range), month 1-12, day of week 0-6, day 1-31, hour < 24, minute < 60,
// second < 60, milliseconds < 1000.
bool StampInRange(const Stamp& stamp);
