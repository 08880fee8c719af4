// An executable image (PE or ELF) or a bare version-information block, read as the client's
// version is read: the block is found in the image, then the translation and the strings of its
// table are looked up. A block found must be exactly as long as its root says.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "Require.h"
#include "client/VersionBlock.h"
#include "client/VersionResource.h"

namespace {

void QueryAll(std::span<const uint8_t> block) {
    for (const char* path : {"\\", "\\StringFileInfo", "\\VarFileInfo", "\\\\VarFileInfo\\"}) {
        QueryVersionBlock(block, path);
    }
    std::optional<VersionValue> translation =
        QueryVersionBlock(block, "\\VarFileInfo\\Translation");
    if (!translation) {
        return;
    }
    std::optional<VersionTranslation> first = FirstTranslation(translation->bytes);
    if (!first) {
        Require(translation->bytes.size() < 4, "a translation of four bytes has a pair");
        return;
    }
    const std::string key = StringTableKey(*first);
    Require(key.size() == 8, "a table key has eight digits");
    for (const char* name : {"ProductVersion", "FileVersion"}) {
        std::optional<VersionValue> value =
            QueryVersionBlock(block, "\\StringFileInfo\\" + key + "\\" + name);
        if (value) {
            Require(TextUpToNul(value->bytes).size() <= value->bytes.size(),
                    "a text lies within its value");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    SpanByteSource image(bytes);
    VersionResource resource = ReadVersionResource(image);
    if (resource.status == VersionResourceStatus::kFound) {
        Require(resource.block.size() <= kMaxVersionBlockSize, "a block fits its 16-bit length");
        Require(VersionBlockLength(resource.block) == resource.block.size(),
                "a block is as long as its root says");
        QueryAll(resource.block);
    } else {
        Require(resource.block.empty(), "no block comes without one found");
    }
    QueryAll(bytes);
    return 0;
}
