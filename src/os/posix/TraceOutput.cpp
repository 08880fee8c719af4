#include "os/TraceOutput.h"

#include <unistd.h>

#include <cstring>
#include <string>

namespace os {

void TraceOutput(const char* line) {
    // One write per line, so that lines of several threads do not interleave.
    std::string text(line);
    text += '\n';
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(STDERR_FILENO, p, left);
        if (n <= 0) {
            return;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
}

}  // namespace os
