#include "os/VersionInfo.h"

#include <windows.h>

#include <cctype>
#include <cstring>
#include <new>
#include <string_view>

// The version API itself; the core links the import library "version" on Windows.
namespace os {

namespace {

// Whether the path names a string ("\\StringFileInfo\\<key>\\<name>"), whose length the API
// gives in characters: with a double-byte code page that is fewer than its bytes.
bool IsStringPath(std::string_view path) {
    constexpr std::string_view kStrings = "stringfileinfo\\";
    size_t start = path.find_first_not_of('\\');
    if (start == std::string_view::npos || path.size() - start < kStrings.size()) {
        return false;
    }
    for (size_t i = 0; i < kStrings.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(path[start + i])) != kStrings[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::vector<uint8_t> ReadFileVersionInfo(const std::string& path) {
    try {
        DWORD size = GetFileVersionInfoSizeA(path.c_str(), nullptr);
        if (size == 0) {
            return {};
        }
        std::vector<uint8_t> block(size);
        if (!GetFileVersionInfoA(path.c_str(), 0, size, block.data())) {
            return {};
        }
        return block;
    } catch (const std::bad_alloc&) {
        return {};
    }
}

std::optional<std::vector<uint8_t>> QueryVersionValue(const std::vector<uint8_t>& block,
                                                      const std::string& subBlock) {
    if (block.empty()) {
        return std::nullopt;
    }
    try {
        // VerQueryValueA may write the ANSI form of a text into the spare room that
        // GetFileVersionInfoA left at the block's end, so it works on a copy that the caller's
        // block does not share.
        std::vector<uint8_t> copy = block;
        void* value = nullptr;
        UINT length = 0;
        if (!VerQueryValueA(copy.data(), subBlock.c_str(), &value, &length) || value == nullptr) {
            return std::nullopt;
        }
        const auto* p = static_cast<const uint8_t*>(value);
        const uint8_t* end = copy.data() + copy.size();
        if (IsStringPath(subBlock) && p >= copy.data() && p < end) {
            // The text up to its NUL, which lies inside the block.
            return std::vector<uint8_t>(
                p, p + strnlen(reinterpret_cast<const char*>(p), static_cast<size_t>(end - p)));
        }
        return std::vector<uint8_t>(p, p + length);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

}  // namespace os
