/*
 * Reads the version block once, takes its first translation, and builds from that pair the key
 * under which the product version is looked up. A step that finds nothing ends the search with an
 * empty text.
 */
#include "client/ClientDiscovery.h"
#include "image/VersionBlock.h"
#include "os/VersionInfo.h"

CString GetProductVersion(const CString& path) {
    std::vector<uint8_t> block = os::ReadFileVersionInfo(path);
    if (block.empty()) {
        return {};
    }
    auto translations = os::QueryVersionValue(block, "\\VarFileInfo\\Translation");
    if (!translations) {
        return {};
    }
    // Only the first (language, code page) pair counts.
    std::optional<VersionTranslation> first = FirstTranslation(*translations);
    if (!first) {
        return {};
    }
    auto value = os::QueryVersionValue(
        block, "\\StringFileInfo\\" + StringTableKey(*first) + "\\ProductVersion");
    return value ? TextUpToNul(*value) : CString();
}
