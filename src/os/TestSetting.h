#pragma once

#include <cstdint>
#include <optional>

namespace os {

// A test setting in milliseconds from the environment variable `name`, read only when it is set:
// a decimal number from `lowest` to `highest`; anything else, or no variable, gives nothing and
// the production value stays.
std::optional<uint32_t> TestSettingMs(const char* name, uint32_t lowest, uint32_t highest);

}  // namespace os
