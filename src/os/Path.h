#pragma once

#include <string>
#include <string_view>

namespace os {

// The separator of folders in the platform's paths.
char PathSeparator();

// A path fragment written with '\' (as the café client's files are named) in the platform's
// form: unchanged on Windows, '/' for '\' on Linux.
std::string NativePath(std::string_view windowsPath);

}  // namespace os
