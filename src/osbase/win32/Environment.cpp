#include "osbase/Environment.h"

#include <windows.h>

#include <vector>

// GetEnvironmentVariableA reads the process's own environment block, which the host may have
// changed after the C runtime of this module took its copy.
namespace os {

std::optional<std::string> GetEnv(const char* name) {
    std::vector<char> buffer(256);
    for (;;) {
        // 0 is returned both for a missing variable and for an empty one; the error tells them
        // apart.
        SetLastError(ERROR_SUCCESS);
        DWORD n = GetEnvironmentVariableA(name, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) {
            if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
                return std::nullopt;
            }
            return std::string();
        }
        if (n < buffer.size()) {
            return std::string(buffer.data(), n);
        }
        // Too small: n is the size needed, terminator included. The variable may grow between
        // two calls, so ask again.
        buffer.resize(n);
    }
}

// Windows has no set-user-id programs: a process's environment is its own user's.
std::optional<std::string> GetPathEnv(const char* name) {
    return GetEnv(name);
}

}  // namespace os
