#pragma once

#include <cstdint>
#include <string_view>

namespace os {

inline constexpr char kRegistryExportHeader[] = "Windows Registry Editor Version 5.00";

// A dword value in the text of a registry export file, as the registry would hold it after
// importing the file: the last line that sets the value counts, "-" and a "[-key]" section
// remove it. The file is UTF-8 or ANSI (a UTF-8 BOM is skipped) or UTF-16LE with a BOM, its
// lines end in CRLF or LF, and its first line is kRegistryExportHeader. `keyPath` is the key's
// full name ("HKEY_LOCAL_MACHINE\SOFTWARE\Brellix"); key and value names are compared without
// regard to the letter case of A to Z. False when the text is no export file, the value is not
// there, or it is not a dword of 1 to 8 hex digits ("dword:00bac8ad").
bool FindExportedDword(std::string_view file, std::string_view keyPath, std::string_view valueName,
                       uint32_t& value);

}  // namespace os
