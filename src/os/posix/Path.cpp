/*
 * Turns Windows-style paths into POSIX ones by replacing each backslash with a slash.
 */
#include "os/Path.h"

namespace os {

char PathSeparator() {
    return '/';
}

std::string NativePath(std::string_view windowsPath) {
    std::string path(windowsPath);
    for (char& c : path) {
        if (c == '\\') {
            c = '/';
        }
    }
    return path;
}

}  // namespace os
