#include "protocol/Stamp.h"

int ReadStamp(CReadPktStreamData& stream, Stamp& stamp) {
    return ReadWireFields(stream, stamp);
}

int WriteStamp(CWritePktStreamData& stream, const Stamp& stamp) {
    return WriteWireFields(stream, stamp);
}

namespace {

unsigned DaysInMonth(unsigned year, unsigned month) {
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

bool StampInRange(const Stamp& stamp) {
    return stamp.wYear >= 1601 && stamp.wYear <= 30827 && stamp.wMonth >= 1 && stamp.wMonth <= 12 &&
           stamp.wDayOfWeek <= 6 && stamp.wDay >= 1 &&
           stamp.wDay <= DaysInMonth(stamp.wYear, stamp.wMonth) && stamp.wHour < 24 &&
           stamp.wMinute < 60 && stamp.wSecond < 60 && stamp.wMilliseconds < 1000;
}
