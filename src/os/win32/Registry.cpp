#include "os/Registry.h"

#include <windows.h>

// Needs advapi32.
namespace os {

bool ReadMachineDword(const char* subKey, const char* valueName, uint32_t& value) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, subKey, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return false;
    }
    // Zeroed, so that a REG_DWORD stored with fewer than 4 bytes leaves no stray bytes.
    DWORD data = 0;
    DWORD type = 0;
    DWORD size = sizeof data;
    LONG status =
        RegQueryValueExA(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || type != REG_DWORD) {
        return false;
    }
    value = data;
    return true;
}

}  // namespace os
