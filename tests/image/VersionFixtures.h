#pragma once

#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "image/StreamByteSource.h"
#include "image/VersionBlock.h"
#include "image/VersionResource.h"
#include "imagewriters/VersionBlockWriter.h"

// PE files built from .rc files by mingw-w64 at build time (tests/CMakeLists.txt); the tests
// that read them skip where mingw-w64 is not installed.
inline std::string VersionFixturePath(const std::string& name) {
    return std::string(ORVANE_VERSION_FIXTURE_DIR) + "/" + name;
}

inline VersionResource ReadResourceOfFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    StreamByteSource source(in);
    return ReadVersionResource(source);
}

// What the module reads from a block: the first translation, and the ProductVersion of the
// string table that it keys.
struct ModuleView {
    std::optional<VersionTranslation> translation;
    std::optional<std::string> productVersion;
};

inline ModuleView ReadAsModule(std::span<const uint8_t> block) {
    ModuleView view;
    std::optional<VersionValue> pairs = QueryVersionBlock(block, "\\VarFileInfo\\Translation");
    if (pairs) {
        view.translation = FirstTranslation(pairs->bytes);
    }
    if (view.translation) {
        std::optional<VersionValue> text = QueryVersionBlock(
            block, "\\StringFileInfo\\" + StringTableKey(*view.translation) + "\\ProductVersion");
        if (text) {
            view.productVersion = TextUpToNul(text->bytes);
        }
    }
    return view;
}

inline std::vector<uint8_t> UsualBlock(const std::string& productVersion,
                                       uint16_t language = 0x0804, uint16_t codePage = 0x04B0) {
    VersionStrings strings;
    strings.productVersion = productVersion;
    strings.language = language;
    strings.codePage = codePage;
    return BuildVersionBlock(strings).value();
}
