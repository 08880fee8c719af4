/*
 * Parses numeric option values strictly, turning malformed or too large text into a ToolError that
 * names the option.
 */
#include "common/OptionValues.h"

#include <cstdlib>

#include "common/ToolError.h"

uint32_t ParseUnsigned(const std::string& option, const std::string& text, uint32_t max) {
    // Ten characters hold 4294967295, the largest uint32_t, and cannot overflow the 64-bit sum.
    // Longer texts may wrap it, but they are already refused.
    bool ok = !text.empty() && text.size() <= 10;
    uint64_t value = 0;
    for (char c : text) {
        ok = ok && c >= '0' && c <= '9';
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    if (!ok || value > max) {
        throw ToolError(option + ": expected a whole number from 0 to " + std::to_string(max) +
                        ", not '" + text + "'");
    }
    return static_cast<uint32_t>(value);
}

double ParseSeconds(const std::string& option, const std::string& text, uint32_t max) {
    int digits = 0;
    int points = 0;
    for (char c : text) {
        digits += c >= '0' && c <= '9';
        points += c == '.';
    }
    // Every character must be a digit or the single point, which keeps out signs and exponents
    // strtod would take: "1e3" counts 2 of 3 characters.
    bool ok = digits > 0 && points <= 1 && digits + points == static_cast<int>(text.size());
    double value = ok ? std::strtod(text.c_str(), nullptr) : 0;
    if (!ok || value > max) {
        throw ToolError(option + ": expected seconds from 0 to " + std::to_string(max) + ", not '" +
                        text + "'");
    }
    return value;
}
