#include "imagewriters/ElfVersionStamper.h"

#include <cstddef>
#include <string_view>
#include <utility>

#include "image/ByteOrder.h"
#include "image/ElfImage.h"
#include "image/ElfVersionResource.h"
#include "image/VersionBlock.h"

namespace {

constexpr uint16_t kSectionIndexEscape = 0xFFFF;  // SHN_XINDEX
constexpr uint64_t kFirstReservedIndex = 0xFF00;  // SHN_LORESERVE
constexpr char kNameTableName[] = ".shstrtab";

// The raw section header table being rebuilt, with field access in the image's layout.
class SectionTable {
public:
    SectionTable(const ElfImage& elf, std::vector<uint8_t> raw, uint64_t entrySize)
        : m_elf(elf), m_raw(std::move(raw)), m_entrySize(static_cast<size_t>(entrySize)) {}

    size_t Count() const { return m_raw.size() / m_entrySize; }
    const std::vector<uint8_t>& Bytes() const { return m_raw; }

    size_t Add() {
        m_raw.resize(m_raw.size() + m_entrySize, 0);
        return Count() - 1;
    }

    void SetName(size_t index, uint32_t name) { Store(index, 0, 4, name); }

    void Set(size_t index, const ElfImage::Section& s, uint64_t align) {
        size_t w = Word();
        Store(index, 0, 4, s.name);
        Store(index, 4, 4, s.type);
        Store(index, 8, w, s.flags);
        Store(index, 8 + w, w, 0);  // sh_addr: not loaded
        Store(index, 8 + 2 * w, w, s.offset);
        Store(index, 8 + 3 * w, w, s.size);
        Store(index, 8 + 4 * w, 4, 0);   // sh_link
        Store(index, 12 + 4 * w, 4, 0);  // sh_info
        Store(index, 16 + 4 * w, w, align);
        Store(index, 16 + 5 * w, w, 0);  // sh_entsize
    }

    // Section 0 carries the section count and the name table's index when the header's 16-bit
    // fields cannot.
    void SetOverflowCounts(uint64_t count, uint64_t nameIndex) {
        size_t w = Word();
        Store(0, 8 + 3 * w, w, count >= kFirstReservedIndex ? count : 0);
        Store(0, 8 + 4 * w, 4, nameIndex >= kFirstReservedIndex ? nameIndex : 0);
    }

private:
    size_t Word() const { return m_elf.Is64() ? 8 : 4; }
    void Store(size_t index, size_t field, size_t width, uint64_t v) {
        StoreUnsigned(&m_raw[index * m_entrySize + field], width, v, m_elf.BigEndian());
    }

    const ElfImage& m_elf;
    std::vector<uint8_t> m_raw;
    size_t m_entrySize;
};

// Where the file may be cut before appending: at the old version section when the tail from
// there is exactly an earlier stamp's (block, name table, header table, each gap under 8 bytes
// of padding) and nothing else reaches past the block's start; else the end of the file.
uint64_t CutPoint(const ElfImage& elf, const std::vector<ElfImage::Segment>& segments,
                  size_t version, uint64_t fileSize) {
    const std::vector<ElfImage::Section>& sections = elf.Sections();
    const ElfImage::Section& block = sections[version];
    uint32_t nameIndex = elf.NameTableIndex();
    if (block.type == ElfImage::kSectionNoBits || nameIndex == 0 ||
        block.offset < elf.HeaderSize() || !RangeFits(block.offset, block.size, fileSize)) {
        return fileSize;
    }
    const ElfImage::Section& names = sections[nameIndex];
    uint64_t blockEnd = block.offset + block.size;
    uint64_t tableOffset = elf.SectionTableOffset();
    uint64_t tableSize = sections.size() * elf.SectionHeaderSize();
    if (names.offset < blockEnd || names.offset - blockEnd >= 8 ||
        !RangeFits(names.offset, names.size, tableOffset) ||
        tableOffset - (names.offset + names.size) >= 8 || tableOffset + tableSize != fileSize) {
        return fileSize;
    }
    uint64_t cut = block.offset;
    if (!RangeFits(elf.ProgramTableOffset(), elf.ProgramTableSize(), cut)) {
        return fileSize;
    }
    for (const ElfImage::Segment& s : segments) {
        if (!RangeFits(s.offset, s.fileSize, cut)) {
            return fileSize;
        }
    }
    for (size_t i = 1; i < sections.size(); ++i) {
        const ElfImage::Section& s = sections[i];
        if (i != version && i != nameIndex && s.type != ElfImage::kSectionNoBits &&
            !RangeFits(s.offset, s.size, cut)) {
            return fileSize;
        }
    }
    return cut;
}

void PadTo(std::vector<uint8_t>& out, size_t alignment) {
    while (out.size() % alignment != 0) {
        out.push_back(0);
    }
}

uint32_t AddName(std::vector<uint8_t>& names, std::string_view name) {
    auto at = static_cast<uint32_t>(names.size());
    names.insert(names.end(), name.begin(), name.end());
    names.push_back(0);
    return at;
}

}  // namespace

ElfStampStatus StampElfVersion(std::span<const uint8_t> elf, std::span<const uint8_t> block,
                               std::vector<uint8_t>& out) {
    out.clear();
    if (block.empty() || VersionBlockLength(block) != block.size()) {
        return ElfStampStatus::kBadBlock;
    }
    SpanByteSource image(elf);
    ElfImage parsed;
    switch (parsed.Read(image)) {
        case ElfImage::Status::kOk:
            break;
        case ElfImage::Status::kNotElf:
            return ElfStampStatus::kNotElf;
        case ElfImage::Status::kDamaged:
            return ElfStampStatus::kDamaged;
    }
    // The program headers must fit, and lie clear of the header fields the stamp rewrites: the
    // file is to run after the stamp.
    std::vector<ElfImage::Segment> segments;
    if (!parsed.ReadSegments(image, segments) ||
        (parsed.ProgramTableSize() > 0 && parsed.ProgramTableOffset() < parsed.HeaderSize())) {
        return ElfStampStatus::kDamaged;
    }
    const std::vector<ElfImage::Section>& sections = parsed.Sections();

    // The old table as it is; an image without one gets the null section 0.
    uint64_t entrySize = parsed.StandardSectionHeaderSize();
    std::vector<uint8_t> raw(static_cast<size_t>(entrySize), 0);
    if (!sections.empty()) {
        entrySize = parsed.SectionHeaderSize();
        if (!image.ReadVector(parsed.SectionTableOffset(), sections.size() * entrySize, raw)) {
            return ElfStampStatus::kDamaged;
        }
    }
    SectionTable table(parsed, std::move(raw), entrySize);

    uint32_t nameIndex = parsed.NameTableIndex();
    std::vector<uint8_t> names;
    if (nameIndex != 0 &&
        (sections[nameIndex].type == ElfImage::kSectionNoBits ||
         !image.ReadVector(sections[nameIndex].offset, sections[nameIndex].size, names))) {
        return ElfStampStatus::kDamaged;
    }
    // The new table extends the old one. A name that pointed past the old table (or every name,
    // when there was none) would now read the appended names, so it becomes the empty name; a
    // NUL closes a last name that ran to the old table's end. The empty name is offset 0 only
    // when the old table starts with a NUL; else it is the closing NUL. A closed name that
    // reads as the version's would make its section the one found first instead of the block,
    // so it becomes the empty name too (the name table then gets its usual name).
    const size_t oldNamesSize = names.size();
    auto nameLost = [&](uint32_t at) {
        return at >= oldNamesSize ||
               std::string_view(reinterpret_cast<const char*>(names.data()) + at,
                                oldNamesSize - at) == kElfVersionSection;
    };
    if (names.empty() || names.back() != 0) {
        names.push_back(0);
    }
    const auto emptyName = static_cast<uint32_t>(names.front() == 0 ? 0 : names.size() - 1);
    for (size_t i = 1; i < sections.size(); ++i) {
        if (nameLost(sections[i].name)) {
            table.SetName(i, emptyName);
        }
    }

    size_t version = parsed.FindSection(image, kElfVersionSection);
    uint64_t keep = elf.size();
    ElfImage::Section versionSection;
    versionSection.type = ElfImage::kSectionProgBits;
    if (version < sections.size() && version == nameIndex) {
        return ElfStampStatus::kDamaged;  // the name table itself carries the version's name
    }
    if (version < sections.size()) {
        if ((sections[version].flags & ElfImage::kFlagAlloc) != 0) {
            return ElfStampStatus::kLoadedSection;
        }
        versionSection.name = sections[version].name;
        keep = CutPoint(parsed, segments, version, elf.size());
    } else {
        versionSection.name = AddName(names, kElfVersionSection);
        version = table.Add();
    }
    ElfImage::Section nameSection;
    if (nameIndex == 0) {
        nameIndex = static_cast<uint32_t>(table.Add());
    } else {
        nameSection = sections[nameIndex];
    }
    if (nameSection.name == 0 || nameLost(nameSection.name)) {
        nameSection.name = AddName(names, kNameTableName);
    }
    nameSection.type = ElfImage::kSectionStrTab;
    nameSection.flags = 0;

    out.assign(elf.begin(), elf.begin() + static_cast<ptrdiff_t>(keep));
    PadTo(out, 4);
    versionSection.offset = out.size();
    versionSection.size = block.size();
    out.insert(out.end(), block.begin(), block.end());
    nameSection.offset = out.size();
    nameSection.size = names.size();
    out.insert(out.end(), names.begin(), names.end());
    PadTo(out, parsed.Is64() ? 8 : 4);
    uint64_t tableOffset = out.size();

    table.Set(version, versionSection, 4);
    table.Set(nameIndex, nameSection, 1);
    table.SetOverflowCounts(table.Count(), nameIndex);
    out.insert(out.end(), table.Bytes().begin(), table.Bytes().end());
    if (!parsed.Is64() && out.size() > 0xFFFFFFFFu) {
        out.clear();
        return ElfStampStatus::kTooLarge;
    }

    bool big = parsed.BigEndian();
    size_t w = parsed.Is64() ? 8 : 4;
    size_t tail = parsed.Is64() ? 48 : 36;  // e_flags
    uint64_t count = table.Count();
    StoreUnsigned(&out[24 + 2 * w], w, tableOffset, big);
    StoreUnsigned(&out[tail + 10], 2, entrySize, big);
    StoreUnsigned(&out[tail + 12], 2, count < kFirstReservedIndex ? count : 0, big);
    StoreUnsigned(&out[tail + 14], 2,
                  nameIndex < kFirstReservedIndex ? nameIndex : kSectionIndexEscape, big);
    return ElfStampStatus::kStamped;
}
