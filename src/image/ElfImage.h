#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "image/ByteSource.h"

// The ELF header and section header table of an image, 32- or 64-bit, either byte order, read
// through a ByteSource with every offset and count checked against the image's size.
class ElfImage {
public:
    enum class Status { kOk, kNotElf, kDamaged };

    static constexpr uint8_t kMagic[4] = {0x7F, 'E', 'L', 'F'};

    static constexpr uint32_t kSectionNull = 0;
    static constexpr uint32_t kSectionProgBits = 1;
    static constexpr uint32_t kSectionStrTab = 3;
    static constexpr uint32_t kSectionNoBits = 8;
    static constexpr uint64_t kFlagAlloc = 0x2;
    // Beyond any real executable; keeps the table read by Read() to a few megabytes.
    static constexpr uint64_t kMaxSections = 0x10000;

    struct Section {
        uint32_t name = 0;
        uint32_t type = 0;
        uint64_t flags = 0;
        uint64_t offset = 0;
        uint64_t size = 0;
    };

    struct Segment {
        uint64_t offset = 0;
        uint64_t fileSize = 0;
    };

    Status Read(ByteSource& image);

    bool Is64() const { return m_is64; }
    bool BigEndian() const { return m_bigEndian; }
    uint64_t HeaderSize() const { return m_is64 ? 64 : 52; }
    uint64_t StandardSectionHeaderSize() const { return m_is64 ? 64 : 40; }
    uint64_t SectionTableOffset() const { return m_sectionTableOffset; }
    uint64_t SectionHeaderSize() const { return m_sectionHeaderSize; }
    uint64_t ProgramTableOffset() const { return m_programTableOffset; }
    uint64_t ProgramTableSize() const { return m_programTableSize; }
    // Empty when the image has no section header table.
    const std::vector<Section>& Sections() const { return m_sections; }
    // 0 (SHN_UNDEF) when the sections have no names.
    uint32_t NameTableIndex() const { return m_nameTableIndex; }

    // Whether section `index` is called `name`; false when the names are missing or damaged.
    bool SectionNameIs(ByteSource& image, size_t index, std::string_view name) const;
    // The first section called `name`, or Sections().size().
    size_t FindSection(ByteSource& image, std::string_view name) const;
    // The file ranges of the program headers; false when the table does not fit in the image.
    bool ReadSegments(ByteSource& image, std::vector<Segment>& out) const;

    uint64_t Load(const uint8_t* p, size_t width) const;

private:
    Status ReadSectionTable(ByteSource& image, uint16_t count, uint16_t nameIndex);

    bool m_is64 = false;
    bool m_bigEndian = false;
    uint64_t m_programTableOffset = 0;
    uint64_t m_programHeaderSize = 0;
    uint64_t m_programCount = 0;
    uint64_t m_programTableSize = 0;
    uint64_t m_sectionTableOffset = 0;
    uint64_t m_sectionHeaderSize = 0;
    std::vector<Section> m_sections;
    uint32_t m_nameTableIndex = 0;
};
