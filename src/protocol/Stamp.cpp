/*
 * Codes a stamp through its field list and checks its ranges; reading does not call the range
 * check, so a caller that needs it must ask.
 */
#include "protocol/Stamp.h"

int ReadStamp(CReadPktStreamData& stream, Stamp& stamp) {
    return ReadWireFields(stream, stamp);
}

int WriteStamp(CWritePktStreamData& stream, const Stamp& stamp) {
    return WriteWireFields(stream, stamp);
}

bool StampInRange(const Stamp& stamp) {
    // Each field is tested on its own: day 31 passes in any month, and the all-zero stamp fails on
    // its year.
    return stamp.wYear >= 1601 && stamp.wYear <= 30827 && stamp.wMonth >= 1 && stamp.wMonth <= 12 &&
           stamp.wDayOfWeek <= 6 && stamp.wDay >= 1 && stamp.wDay <= 31 && stamp.wHour < 24 &&
           stamp.wMinute < 60 && stamp.wSecond < 60 && stamp.wMilliseconds < 1000;
}
