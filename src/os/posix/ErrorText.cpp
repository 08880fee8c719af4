#include "os/ErrorText.h"

#include <cerrno>
#include <cstring>

namespace os {

std::string ErrorText(int error) {
    char buffer[256];
    // The GNU strerror_r returns the text, which need not be in the buffer.
    return strerror_r(error, buffer, sizeof buffer);
}

bool IsNotFoundError(int error) {
    return error == ENOENT || error == ENOTDIR;
}

}  // namespace os
