#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A file's version information, through the platform's version API.
namespace os {

// The version-information block of the file at `path` (a path in the system's ANSI code page),
// as GetFileVersionInfoA fills it; empty when the file has none or cannot be read. Windows asks
// the version API. Linux reads a regular file's PE resource (RT_VERSION) or its ELF section
// "orvane_version" (image/ElfVersionResource.h), and only the block itself.
std::vector<uint8_t> ReadFileVersionInfo(const std::string& path);

// VerQueryValueA on a block from ReadFileVersionInfo: the value at `subBlock` ("\\",
// "\\VarFileInfo\\Translation", "\\StringFileInfo\\080404b0\\ProductVersion"), nothing when the
// block has no such value. A binary value comes as its bytes, a text value as 8-bit text, which
// may still end with its NUL (TextUpToNul in image/VersionBlock.h cuts it there). Windows
// converts text to the ANSI code page; Linux keeps ASCII and turns every other character into
// '?'.
std::optional<std::vector<uint8_t>> QueryVersionValue(const std::vector<uint8_t>& block,
                                                      const std::string& subBlock);

}  // namespace os
