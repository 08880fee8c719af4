#include "os/Registry.h"

#include <windows.h>

// Needs advapi32.
namespace os {

bool ReadMachineDword(const char* subKey, const char* valueName, uint32_t& value, bool view32) {
    HKEY key = nullptr;
    REGSAM access = KEY_READ | (view32 ? KEY_WOW64_32KEY : 0);
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, subKey, 0, access, &key) != ERROR_SUCCESS) {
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

std::string MachineKeyPlace(const char* subKey) {
    std::string key(subKey);
    std::string place = "HKEY_LOCAL_MACHINE\\" + key;
    // The 32-bit view keeps the keys under SOFTWARE in a folder of their own.
    if (key.rfind("SOFTWARE\\", 0) == 0) {
        place +=
            " (the 32-bit view, which a 32-bit module reads: on 64-bit Windows "
            "HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\" +
            key.substr(9) + ")";
    }
    return place;
}

}  // namespace os
