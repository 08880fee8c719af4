#pragma once

namespace os {

// Hands one finished trace line (no newline) to the platform's debug output.
void TraceOutput(const char* line);

}  // namespace os
