/*
 * Turns Windows error codes into trace text and tells errors that mean absence from other
 * failures.
 */
#include "os/ErrorText.h"

#include <windows.h>

namespace os {

std::string ErrorText(int error) {
    char buffer[512];
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             static_cast<DWORD>(error), 0, buffer, sizeof buffer, nullptr);
    // A code without a message gives n = 0, hence an empty text and the fallback below.
    std::string text(buffer, n);
    // The system's texts end in ".\r\n"; a trace line takes neither.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' ||
                             text.back() == '.')) {
        text.pop_back();
    }
    return text.empty() ? "unknown error" : text;
}

// A missing drive or one without a medium counts as not found too.
bool IsNotFoundError(int error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
           error == ERROR_INVALID_DRIVE || error == ERROR_NOT_READY;
}

}  // namespace os
