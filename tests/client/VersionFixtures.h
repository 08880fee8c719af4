#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "client/VersionBlock.h"
#include "client/VersionBlockWriter.h"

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
