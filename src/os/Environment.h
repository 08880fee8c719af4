#pragma once

#include <optional>
#include <string>

namespace os {

// The value of a variable of the process environment, if it is set.
std::optional<std::string> GetEnv(const char* name);

}  // namespace os
