/*
 * Formats a stamp as text without checking its ranges.
 */
#include "protocol/StampText.h"

#include <cstdio>

std::string StampText(const Stamp& stamp) {
    // The widths are minimums. Seven 16-bit values of up to 5 digits, 6 separators and the NUL
    // need at most 42 bytes.
    char text[64];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%03u",
                  static_cast<unsigned>(stamp.wYear), static_cast<unsigned>(stamp.wMonth),
                  static_cast<unsigned>(stamp.wDay), static_cast<unsigned>(stamp.wHour),
                  static_cast<unsigned>(stamp.wMinute), static_cast<unsigned>(stamp.wSecond),
                  static_cast<unsigned>(stamp.wMilliseconds));
    return text;
}
