/*
 * Turns an ELF header into table positions and sizes, keeps the section headers in memory, and
 * looks up section names and program headers on demand. Read() has to come first, since it sets
 * the width and byte order by which Load() and the later lookups interpret the file. Names and
 * program headers are not kept, so those lookups need the same image passed in again. A failed
 * Read() can leave some fields filled in; only kOk makes the object usable.
 */
#include "image/ElfImage.h"

#include <cstring>

#include "image/ByteOrder.h"

namespace {

constexpr uint8_t kClass32 = 1;
constexpr uint8_t kClass64 = 2;
constexpr uint8_t kDataLittle = 1;
constexpr uint8_t kDataBig = 2;
// Counts of 0xFFFF and above do not fit in the header: section 0 holds them instead.
constexpr uint16_t kProgramCountEscape = 0xFFFF;  // PN_XNUM
constexpr uint16_t kSectionIndexEscape = 0xFFFF;  // SHN_XINDEX

}  // namespace

uint64_t ElfImage::Load(const uint8_t* p, size_t width) const {
    return LoadUnsigned(p, width, m_bigEndian);
}

ElfImage::Status ElfImage::Read(ByteSource& image) {
    *this = ElfImage();
    uint8_t h[64];
    // The first 16 bytes are laid out alike in both classes, so they can be checked before the
    // header's full length is known.
    if (!image.ReadAt(0, h, 16) || std::memcmp(h, kMagic, sizeof kMagic) != 0) {
        return Status::kNotElf;
    }
    if ((h[4] != kClass32 && h[4] != kClass64) || (h[5] != kDataLittle && h[5] != kDataBig)) {
        return Status::kDamaged;
    }
    m_is64 = h[4] == kClass64;
    m_bigEndian = h[5] == kDataBig;
    if (!image.ReadAt(0, h, m_is64 ? 64 : 52)) {
        return Status::kDamaged;
    }
    // The 64-bit header widens e_entry, e_phoff and e_shoff; the fields after them shift by 12.
    size_t w = m_is64 ? 8 : 4;
    size_t tail = m_is64 ? 48 : 36;  // e_flags
    // With w = 8 the two table offsets are read at 32 and 40, with w = 4 at 28 and 32.
    m_programTableOffset = Load(h + 24 + w, w);
    m_sectionTableOffset = Load(h + 24 + 2 * w, w);
    m_programHeaderSize = Load(h + tail + 6, 2);
    m_programCount = Load(h + tail + 8, 2);
    m_sectionHeaderSize = Load(h + tail + 10, 2);
    auto sectionCount = static_cast<uint16_t>(Load(h + tail + 12, 2));
    auto nameIndex = static_cast<uint16_t>(Load(h + tail + 14, 2));
    // This must precede the program table checks, because section 0 may replace m_programCount. An
    // offset of 0 means no section table, which is valid and leaves the name table index at 0.
    if (m_sectionTableOffset != 0) {
        Status s = ReadSectionTable(image, sectionCount, nameIndex);
        if (s != Status::kOk) {
            return s;
        }
    }
    uint64_t programEntry = m_is64 ? 56 : 32;
    if (m_programCount > 0 &&
        (m_programHeaderSize < programEntry || m_programHeaderSize > 0x1000)) {
        return Status::kDamaged;
    }
    // The product cannot overflow: an entry is at most 0x1000 bytes when there are any, and the
    // count has at most 32 bits.
    m_programTableSize = m_programHeaderSize * m_programCount;
    return Status::kOk;
}

ElfImage::Status ElfImage::ReadSectionTable(ByteSource& image, uint16_t count, uint16_t nameIndex) {
    // The lower bound keeps the fixed field offsets used below inside one entry; larger entries
    // are accepted and their extra bytes skipped.
    if (m_sectionHeaderSize < StandardSectionHeaderSize() || m_sectionHeaderSize > 0x1000) {
        return Status::kDamaged;
    }
    size_t w = m_is64 ? 8 : 4;
    std::vector<uint8_t> first;
    if (!image.ReadVector(m_sectionTableOffset, m_sectionHeaderSize, first)) {
        return Status::kDamaged;
    }
    // Section 0's size, link and info fields stand in for the header's counts when those
    // overflow.
    uint64_t total = count == 0 ? Load(&first[8 + 2 * w + w], w) : count;
    // The link field is at 40 in a 64-bit section header and at 24 in a 32-bit one; the info field
    // follows it.
    m_nameTableIndex = nameIndex == kSectionIndexEscape
                           ? static_cast<uint32_t>(Load(&first[8 + 4 * w], 4))
                           : nameIndex;
    if (m_programCount == kProgramCountEscape) {
        m_programCount = Load(&first[12 + 4 * w], 4);
    }
    // Limiting the total here bounds the table read below, and the index check lets
    // SectionNameIs() use m_nameTableIndex without testing it again.
    if (total == 0 || total > kMaxSections || m_nameTableIndex >= total) {
        return Status::kDamaged;
    }
    std::vector<uint8_t> raw;
    if (!image.ReadVector(m_sectionTableOffset, total * m_sectionHeaderSize, raw)) {
        return Status::kDamaged;
    }
    m_sections.resize(static_cast<size_t>(total));
    for (size_t i = 0; i < m_sections.size(); ++i) {
        const uint8_t* s = raw.data() + i * m_sectionHeaderSize;
        Section& out = m_sections[i];
        out.name = static_cast<uint32_t>(Load(s, 4));
        out.type = static_cast<uint32_t>(Load(s + 4, 4));
        out.flags = Load(s + 8, w);
        // The address field before this one is skipped, so the offset is read at 24 in a 64-bit
        // header and at 16 in a 32-bit one.
        out.offset = Load(s + 8 + 2 * w, w);
        out.size = Load(s + 8 + 3 * w, w);
    }
    return Status::kOk;
}

bool ElfImage::SectionNameIs(ByteSource& image, size_t index, std::string_view name) const {
    if (m_nameTableIndex == 0 || index >= m_sections.size()) {
        return false;
    }
    const Section& names = m_sections[m_nameTableIndex];
    uint64_t at = m_sections[index].name;
    // The extra byte is the terminating NUL, which has to lie inside the name table too. Comparing
    // it below keeps a longer name that merely begins with `name` from matching.
    if (names.type == kSectionNoBits || !RangeFits(at, name.size() + 1, names.size)) {
        return false;
    }
    std::vector<uint8_t> text;
    if (!image.ReadVector(names.offset + at, name.size() + 1, text)) {
        return false;
    }
    return text.back() == 0 && std::memcmp(text.data(), name.data(), name.size()) == 0;
}

size_t ElfImage::FindSection(ByteSource& image, std::string_view name) const {
    // Section 0 is the reserved null entry. With no section table the loop does not run and the
    // result is 0, which still equals Sections().size().
    for (size_t i = 1; i < m_sections.size(); ++i) {
        if (SectionNameIs(image, i, name)) {
            return i;
        }
    }
    return m_sections.size();
}

bool ElfImage::ReadSegments(ByteSource& image, std::vector<Segment>& out) const {
    out.clear();
    std::vector<uint8_t> raw;
    if (!image.ReadVector(m_programTableOffset, m_programTableSize, raw)) {
        return false;
    }
    for (uint64_t i = 0; i < m_programCount; ++i) {
        const uint8_t* p = raw.data() + i * m_programHeaderSize;
        // 64-bit program headers move p_flags up front, after p_type.
        if (m_is64) {
            out.push_back({Load(p + 8, 8), Load(p + 32, 8)});
        } else {
            out.push_back({Load(p + 4, 4), Load(p + 16, 4)});
        }
    }
    return true;
}
