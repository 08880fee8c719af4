#pragma once

#include <cstdint>
#include <string>

// Values typed on a command line. `option` names where the text came from in the error, a
// ToolError.

// A decimal whole number from 0 to `max`: digits only, no sign.
uint32_t ParseUnsigned(const std::string& option, const std::string& text, uint32_t max);

// A duration in seconds from 0 to `max`: digits with at most one decimal point ("6", "0.5").
double ParseSeconds(const std::string& option, const std::string& text, uint32_t max);
