/*
 * Windows paths are already native here, so they are returned unchanged.
 */
#include "os/Path.h"

namespace os {

char PathSeparator() {
    return '\\';
}

std::string NativePath(std::string_view windowsPath) {
    return std::string(windowsPath);
}

}  // namespace os
