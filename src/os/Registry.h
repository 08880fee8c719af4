#pragma once

#include <cstdint>

namespace os {

// The REG_DWORD value `valueName` of the key `subKey` (written with '\') under
// HKEY_LOCAL_MACHINE, read-only. False when the key or the value is missing or the value is of
// another type. Linux has no registry: the export file named by ORVANE_REGISTRY_FILE stands in
// for it (unset: no value).
bool ReadMachineDword(const char* subKey, const char* valueName, uint32_t& value);

}  // namespace os
