#pragma once

#include <cstdint>
#include <tuple>

#include "BasePlatform/Packet.h"
#include "BasePlatform/WireRecord.h"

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

    static constexpr auto Fields() {
        return std::tuple{WireField(&Stamp::wYear, "year"),
                          WireField(&Stamp::wMonth, "month"),
                          WireField(&Stamp::wDayOfWeek, "dayOfWeek"),
                          WireField(&Stamp::wDay, "day"),
                          WireField(&Stamp::wHour, "hour"),
                          WireField(&Stamp::wMinute, "minute"),
                          WireField(&Stamp::wSecond, "second"),
                          WireField(&Stamp::wMilliseconds, "milliseconds")};
    }

    bool operator==(const Stamp&) const = default;
};

static_assert(MinWireSize<Stamp>() == Stamp::kWireSize);

// Eight big-endian 16-bit values in field order; the first failure ends with -1.
int ReadStamp(CReadPktStreamData& stream, Stamp& stamp);
int WriteStamp(CWritePktStreamData& stream, const Stamp& stamp);

// True when every field lies within a real date and time: year 1601-30827 (the platform's
// SYSTEMTIME range), month 1-12, day of week 0-6, a day the month has (Gregorian leap years),
// hour < 24, minute < 60, second < 60, milliseconds < 1000.
bool StampInRange(const Stamp& stamp);

// A stamp as a field of a record: its 16 bytes.
template <>
struct WireKind<Stamp> {
    static constexpr bool kFixed = true;
    static constexpr uint32_t kMinWireSize = Stamp::kWireSize;

    static int Read(CReadPktStreamData& s, Stamp& v) { return ReadStamp(s, v); }
    static int Write(CWritePktStreamData& s, const Stamp& v) { return WriteStamp(s, v); }
    static uint32_t Length(const Stamp&) { return kMinWireSize; }
};
