/*
 * Walks the fields from year down to milliseconds and lets the first difference decide: 31 January
 * against 1 February of one year gives -1 at the month.
 */
#include "net/CompareStamp.h"

#include <array>
#include <cstddef>

int CompareStamp(const Stamp& a, const Stamp& b) {
    const std::array<uint16_t, 7> x = {a.wYear,   a.wMonth,  a.wDay,         a.wHour,
                                       a.wMinute, a.wSecond, a.wMilliseconds};
    const std::array<uint16_t, 7> y = {b.wYear,   b.wMonth,  b.wDay,         b.wHour,
                                       b.wMinute, b.wSecond, b.wMilliseconds};
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (x[i] != y[i]) {
            return x[i] > y[i] ? 1 : -1;
        }
    }
    return 0;
}
