#pragma once

#include <string>

namespace os {

// The system's words for an error number of the platform (errno on Linux; GetLastError and
// WSAGetLastError on Windows), without a line end: "Network is unreachable".
std::string ErrorText(int error);

// True for the error numbers that say a file or one of its folders does not exist.
bool IsNotFoundError(int error);

}  // namespace os
