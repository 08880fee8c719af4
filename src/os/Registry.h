#pragma once

#include <cstdint>
#include <string>

namespace os {

// The REG_DWORD value `valueName` of the key `subKey` (written with '\') under
// HKEY_LOCAL_MACHINE, read-only. False when the key or the value is missing or the value is of
// another type. Linux has no registry: the export file named by ORVANE_REGISTRY_FILE stands in
// for it (unset: no value).
// `view32` reads the 32-bit view, as a 32-bit program does on 64-bit Windows, whatever the
// reader's own width; it changes nothing elsewhere.
bool ReadMachineDword(const char* subKey, const char* valueName, uint32_t& value,
                      bool view32 = false);

// Where ReadMachineDword with `view32` looks for `subKey`, in words for a person: the key's full
// name (on Windows with the name the 32-bit view gives it on 64-bit Windows), or on Linux the
// stand-in file.
std::string MachineKeyPlace(const char* subKey);

}  // namespace os
