#include "image/PeVersionResource.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "image/ByteOrder.h"

namespace {

using Status = VersionResourceStatus;

constexpr uint64_t kDosHeaderSize = 64;
constexpr uint64_t kLfanewOffset = 0x3C;
constexpr uint64_t kFileHeaderSize = 20;  // after the 4-byte signature
constexpr uint16_t kMagicPe32 = 0x10B;
constexpr uint16_t kMagicPe32Plus = 0x20B;
constexpr uint32_t kResourceDirectoryIndex = 2;
constexpr uint64_t kSectionHeaderSize = 40;
constexpr uint32_t kTypeVersion = 16;
constexpr uint64_t kDirectoryHeaderSize = 16;
constexpr uint64_t kDirectoryEntrySize = 8;
constexpr uint64_t kDataEntrySize = 16;
constexpr uint32_t kHighBit = 0x80000000u;

struct Section {
    uint32_t virtualAddress;
    uint32_t rawSize;
    uint32_t rawOffset;
};

// Reads by RVA through the section table. A range must lie in the file-backed part of one
// section; the loader fills the rest of a section with zeros, which never holds a resource.
class RvaReader {
public:
    RvaReader(ByteSource& image, std::vector<Section> sections)
        : m_image(image), m_sections(std::move(sections)) {}

    bool Read(uint64_t rva, uint64_t count, std::vector<uint8_t>& out) {
        for (const Section& s : m_sections) {
            if (rva >= s.virtualAddress && RangeFits(rva - s.virtualAddress, count, s.rawSize)) {
                return m_image.ReadVector(s.rawOffset + (rva - s.virtualAddress), count, out);
            }
        }
        return false;
    }

private:
    ByteSource& m_image;
    std::vector<Section> m_sections;
};

struct Entry {
    uint32_t name;
    uint32_t target;
};

// The entries of the resource directory at `offset` from the start of the resource data.
std::optional<std::vector<Entry>> ReadDirectory(RvaReader& rva, uint64_t base, uint32_t offset) {
    std::vector<uint8_t> head;
    if (!rva.Read(base + offset, kDirectoryHeaderSize, head)) {
        return std::nullopt;
    }
    size_t count = size_t{LoadLe16(&head[12])} + LoadLe16(&head[14]);
    std::vector<uint8_t> raw;
    if (!rva.Read(base + offset + kDirectoryHeaderSize, count * kDirectoryEntrySize, raw)) {
        return std::nullopt;
    }
    std::vector<Entry> entries(count);
    for (size_t i = 0; i < count; ++i) {
        entries[i] = {LoadLe32(&raw[8 * i]), LoadLe32(&raw[8 * i + 4])};
    }
    return entries;
}

std::optional<std::vector<Section>> ReadSections(ByteSource& image, uint64_t offset,
                                                 uint16_t count) {
    std::vector<uint8_t> raw;
    if (!image.ReadVector(offset, count * kSectionHeaderSize, raw)) {
        return std::nullopt;
    }
    std::vector<Section> sections(count);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* s = &raw[i * kSectionHeaderSize];
        sections[i] = {LoadLe32(s + 12), LoadLe32(s + 16), LoadLe32(s + 20)};
    }
    return sections;
}

// The resource tree from its root at RVA `base`: type 16, first name, first language.
Status ReadVersionData(RvaReader& rva, uint64_t base, std::vector<uint8_t>& raw) {
    std::optional<std::vector<Entry>> types = ReadDirectory(rva, base, 0);
    if (!types) {
        return Status::kDamaged;
    }
    auto version = std::find_if(types->begin(), types->end(), [](const Entry& e) {
        return (e.name & kHighBit) == 0 && e.name == kTypeVersion;
    });
    if (version == types->end()) {
        return Status::kNoResource;
    }
    uint32_t target = version->target;
    // Name level, then language level: each must be a directory with at least one entry.
    for (int level = 0; level < 2; ++level) {
        if ((target & kHighBit) == 0) {
            return Status::kDamaged;
        }
        std::optional<std::vector<Entry>> entries = ReadDirectory(rva, base, target & ~kHighBit);
        if (!entries) {
            return Status::kDamaged;
        }
        if (entries->empty()) {
            return Status::kNoResource;
        }
        target = entries->front().target;
    }
    std::vector<uint8_t> data;
    if ((target & kHighBit) != 0 || !rva.Read(base + target, kDataEntrySize, data)) {
        return Status::kDamaged;
    }
    uint32_t dataRva = LoadLe32(&data[0]);
    uint64_t size = std::min<uint64_t>(LoadLe32(&data[4]), kMaxVersionBlockSize);
    return rva.Read(dataRva, size, raw) ? Status::kFound : Status::kDamaged;
}

}  // namespace

VersionResourceStatus FindPeVersionBlock(ByteSource& image, std::vector<uint8_t>& raw) {
    raw.clear();
    uint8_t dos[kDosHeaderSize];
    if (!image.ReadAt(0, dos, sizeof dos) || std::memcmp(dos, "MZ", 2) != 0) {
        return Status::kNotExecutable;
    }
    uint64_t peOffset = LoadLe32(dos + kLfanewOffset);
    uint8_t pe[4 + kFileHeaderSize];
    if (!image.ReadAt(peOffset, pe, sizeof pe) || std::memcmp(pe, "PE\0\0", 4) != 0) {
        // A DOS program, or a 16-bit NE or LE image: not a PE image.
        return Status::kNotExecutable;
    }
    uint16_t sectionCount = LoadLe16(pe + 4 + 2);
    uint16_t optionalSize = LoadLe16(pe + 4 + 16);
    uint64_t optionalOffset = peOffset + sizeof pe;
    std::vector<uint8_t> optional;
    if (!image.ReadVector(optionalOffset, optionalSize, optional) || optionalSize < 2) {
        return Status::kDamaged;
    }
    uint16_t magic = LoadLe16(optional.data());
    if (magic != kMagicPe32 && magic != kMagicPe32Plus) {
        return Status::kDamaged;
    }
    // The directory count and the directories sit 16 bytes further in PE32+, whose image base
    // is 64-bit and which has no base-of-data field.
    size_t countOffset = magic == kMagicPe32 ? 92 : 108;
    size_t directoriesOffset = countOffset + 4;
    if (optional.size() < directoriesOffset) {
        return Status::kDamaged;
    }
    uint32_t directoryCount = LoadLe32(&optional[countOffset]);
    size_t resourceEntry = directoriesOffset + 8 * kResourceDirectoryIndex;
    if (directoryCount <= kResourceDirectoryIndex || optional.size() < resourceEntry + 8) {
        return Status::kNoResource;
    }
    uint32_t resourceRva = LoadLe32(&optional[resourceEntry]);
    if (resourceRva == 0) {
        return Status::kNoResource;
    }
    std::optional<std::vector<Section>> sections =
        ReadSections(image, optionalOffset + optionalSize, sectionCount);
    if (!sections) {
        return Status::kDamaged;
    }
    RvaReader rva(image, std::move(*sections));
    Status status = ReadVersionData(rva, resourceRva, raw);
    if (status != Status::kFound) {
        raw.clear();
    }
    return status;
}
