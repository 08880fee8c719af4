#include "protocol/Stamp.h"

#include <array>

namespace {

template <typename S>
auto Fields(S& s) {
    return std::array{&s.wYear, &s.wMonth,  &s.wDayOfWeek, &s.wDay,
                      &s.wHour, &s.wMinute, &s.wSecond,    &s.wMilliseconds};
}

}  // namespace

int ReadStamp(CReadPktStreamData& stream, Stamp& stamp) {
    for (uint16_t* field : Fields(stamp)) {
        if (stream.ReadUInt16(*field) != 0) {
            return -1;
        }
    }
    return 0;
}

int WriteStamp(CWritePktStreamData& stream, const Stamp& stamp) {
    for (const uint16_t* field : Fields(stamp)) {
        if (stream.WriteUInt16(*field) != 0) {
            return -1;
        }
    }
    return 0;
}

bool StampInRange(const Stamp& stamp) {
    return stamp.wYear >= 1601 && stamp.wYear <= 30827 && stamp.wMonth >= 1 && stamp.wMonth <= 12 &&
           stamp.wDayOfWeek <= 6 && stamp.wDay >= 1 && stamp.wDay <= 31 && stamp.wHour < 24 &&
           stamp.wMinute < 60 && stamp.wSecond < 60 && stamp.wMilliseconds < 1000;
}
