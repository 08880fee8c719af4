#include "os/Registry.h"

#include <string>

#include "os/SharedFile.h"
#include "os/posix/RegistryExport.h"
#include "osbase/Environment.h"

namespace os {

namespace {

// A file that holds a few keys is far smaller; a file this large is refused rather than read in
// part, since a later line could change the value.
constexpr uint32_t kMaxRegistryFileBytes = 1024 * 1024;

}  // namespace

bool ReadMachineDword(const char* subKey, const char* valueName, uint32_t& value, bool) {
    auto path = GetPathEnv("ORVANE_REGISTRY_FILE");
    if (!path || path->empty()) {
        return false;
    }
    std::string bytes;
    if (ReadSharedFile(*path, kMaxRegistryFileBytes, bytes) != SharedFileRead::kRead ||
        bytes.size() >= kMaxRegistryFileBytes) {
        return false;
    }
    return FindExportedDword(bytes, std::string("HKEY_LOCAL_MACHINE\\") + subKey, valueName, value);
}

std::string MachineKeyPlace(const char* subKey) {
    std::string key = std::string("HKEY_LOCAL_MACHINE\\") + subKey;
    auto path = GetPathEnv("ORVANE_REGISTRY_FILE");
    if (!path || path->empty()) {
        return key +
               " (no registry on Linux, and ORVANE_REGISTRY_FILE, the export file that "
               "stands in for it, is not set)";
    }
    return key + " in " + *path +
           " (ORVANE_REGISTRY_FILE, the export file that stands in for "
           "the registry)";
}

}  // namespace os
