// An executable image (PE or ELF) or a bare version-information block, read as the client's
// version is read: the block is found in the image, then the translation and the strings of its
// table are looked up. A block found must be exactly as long as its root says. An ELF image is
// also stamped, as the operator's tool stamps a stand-in: the stamped file must give back the
// block, and stamping it again must not make it grow when everything the image lists lies in it
// (what reaches past the old end is kept, and the earlier stamp with it).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Require.h"
#include "image/ElfImage.h"
#include "image/VersionBlock.h"
#include "image/VersionResource.h"
#include "imagewriters/ElfVersionStamper.h"
#include "imagewriters/VersionBlockWriter.h"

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

const std::vector<uint8_t>& StampBlock() {
    static const std::vector<uint8_t> block = [] {
        VersionStrings strings;
        strings.productVersion = "7.1.0.5";
        std::optional<std::vector<uint8_t>> built = BuildVersionBlock(strings);
        Require(built.has_value(), "the stamp's block builds");
        return *built;
    }();
    return block;
}

// Whether every segment and every section with bytes lies inside the image.
bool ContentWithin(std::span<const uint8_t> elf) {
    SpanByteSource image(elf);
    ElfImage parsed;
    std::vector<ElfImage::Segment> segments;
    if (parsed.Read(image) != ElfImage::Status::kOk || !parsed.ReadSegments(image, segments)) {
        return false;
    }
    for (const ElfImage::Segment& s : segments) {
        if (!RangeFits(s.offset, s.fileSize, elf.size())) {
            return false;
        }
    }
    const std::vector<ElfImage::Section>& sections = parsed.Sections();
    for (size_t i = 1; i < sections.size(); ++i) {
        if (sections[i].type != ElfImage::kSectionNoBits &&
            !RangeFits(sections[i].offset, sections[i].size, elf.size())) {
            return false;
        }
    }
    return true;
}

void CheckStamp(std::span<const uint8_t> elf) {
    std::vector<uint8_t> stamped;
    if (StampElfVersion(elf, StampBlock(), stamped) != ElfStampStatus::kStamped) {
        return;
    }
    SpanByteSource image(stamped);
    VersionResource resource = ReadVersionResource(image);
    Require(resource.status == VersionResourceStatus::kFound && resource.block == StampBlock(),
            "a stamped file gives back its block");
    std::vector<uint8_t> again;
    Require(StampElfVersion(stamped, StampBlock(), again) == ElfStampStatus::kStamped,
            "a stamped file can be stamped again");
    Require(again.size() == stamped.size() || !ContentWithin(elf),
            "stamping again does not make the file grow");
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
    CheckStamp(bytes);
    return 0;
}
