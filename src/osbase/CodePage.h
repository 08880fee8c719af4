#pragma once

namespace os {

// Whether `byte` starts a double-byte character in the system's ANSI code page.
bool IsAnsiLeadByte(unsigned char byte);

}  // namespace os
