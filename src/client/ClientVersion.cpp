#include <cstring>

#include "client/ClientDiscovery.h"
#include "os/VersionInfo.h"

CString GetProductVersion(const CString& path) {
    std::vector<uint8_t> block = os::ReadFileVersionInfo(path);
    if (block.empty()) {
        return {};
    }
    auto translation = os::QueryVersionValue(block, "\\VarFileInfo\\Translation");
    if (!translation || translation->size() < 4) {
        return {};
    }
    // The first (language, code page) pair, two little-endian 16-bit values.
    const std::vector<uint8_t>& pair = *translation;
    auto language = static_cast<uint16_t>(pair[0] | (pair[1] << 8));
    auto codePage = static_cast<uint16_t>(pair[2] | (pair[3] << 8));
    auto value = os::QueryVersionValue(
        block, "\\StringFileInfo\\" + VersionKey(language, codePage) + "\\ProductVersion");
    if (!value) {
        return {};
    }
    const auto* text = reinterpret_cast<const char*>(value->data());
    const void* zero = std::memchr(text, 0, value->size());
    size_t length = zero != nullptr ? static_cast<size_t>(static_cast<const char*>(zero) - text)
                                    : value->size();
    return CString(text, length);
}
