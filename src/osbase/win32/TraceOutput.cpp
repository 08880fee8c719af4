#include "osbase/TraceOutput.h"

#include <windows.h>

#include <string>

namespace os {

void TraceOutput(const char* line) {
    // One call per line, newline included, so that lines of several threads do not interleave
    // and a debugger that prints the raw text shows one line each.
    std::string text(line);
    text += '\n';
    OutputDebugStringA(text.c_str());
}

}  // namespace os
