#pragma once

#include <optional>
#include <string>

namespace os {

// The value of a variable of the process environment, if it is set.
std::optional<std::string> GetEnv(const char* name);

// The same for a setting that names a path: unset in a program started with raised rights
// (set-user-id), where the environment belongs to whoever started it.
std::optional<std::string> GetPathEnv(const char* name);

}  // namespace os
