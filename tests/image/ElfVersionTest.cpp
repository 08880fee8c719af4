#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "TestBytes.h"
#include "image/ByteOrder.h"
#include "image/ElfImage.h"
#include "image/ElfImageBuilder.h"
#include "image/ElfVersionResource.h"
#include "image/VersionFixtures.h"
#include "image/VersionResource.h"
#include "imagewriters/ElfVersionStamper.h"

namespace {

using Status = VersionResourceStatus;

struct Format {
    bool is64;
    bool bigEndian;
};

std::string FormatName(const testing::TestParamInfo<Format>& info) {
    return std::string(info.param.is64 ? "Elf64" : "Elf32") +
           (info.param.bigEndian ? "Big" : "Little");
}

VersionResource Read(const std::vector<uint8_t>& image) {
    SpanByteSource source(image);
    return ReadVersionResource(source);
}

std::vector<uint8_t> Stamped(const std::vector<uint8_t>& elf, const std::vector<uint8_t>& block) {
    std::vector<uint8_t> out;
    EXPECT_EQ(StampElfVersion(elf, block, out), ElfStampStatus::kStamped);
    return out;
}

class ElfVersion : public testing::TestWithParam<Format> {
protected:
    bool Is64() const { return GetParam().is64; }
    bool Big() const { return GetParam().bigEndian; }
    ElfLayout Layout() const { return ElfLayout(Is64()); }
    std::vector<uint8_t> Minimal() const { return MinimalElf(Is64(), Big()); }

    uint64_t Get(const std::vector<uint8_t>& b, size_t at, size_t width) const {
        return LoadUnsigned(&b[at], width, Big());
    }
    void Put(std::vector<uint8_t>& b, size_t at, size_t width, uint64_t v) const {
        StoreUnsigned(&b[at], width, v, Big());
    }
    // The file offset of field `field` of section `index`.
    size_t SectionField(const std::vector<uint8_t>& b, size_t index, size_t field) const {
        ElfLayout l = Layout();
        return static_cast<size_t>(Get(b, l.ShOff(), l.w)) + index * l.SectionSize() + field;
    }
};

INSTANTIATE_TEST_SUITE_P(Formats, ElfVersion,
                         testing::Values(Format{true, false}, Format{false, false},
                                         Format{true, true}, Format{false, true}),
                         FormatName);

TEST_P(ElfVersion, StampedBlockIsFoundAgain) {
    std::vector<uint8_t> block = UsualBlock("7.1.0.5");
    std::vector<uint8_t> elf = Stamped(Minimal(), block);
    VersionResource r = Read(elf);
    ASSERT_EQ(r.status, Status::kFound);
    EXPECT_EQ(r.block, block);

    SpanByteSource source(elf);
    ElfImage parsed;
    ASSERT_EQ(parsed.Read(source), ElfImage::Status::kOk);
    ASSERT_EQ(parsed.Sections().size(), 3u);  // null, the version, the names
    EXPECT_TRUE(parsed.SectionNameIs(source, 1, kElfVersionSection));
    EXPECT_TRUE(parsed.SectionNameIs(source, 2, ".shstrtab"));
    EXPECT_EQ(parsed.Sections()[1].type, ElfImage::kSectionProgBits);
    EXPECT_EQ(parsed.Sections()[1].flags, 0u);
    EXPECT_EQ(parsed.Sections()[2].type, ElfImage::kSectionStrTab);
}

TEST_P(ElfVersion, StampingLeavesTheOldBytesAlone) {
    std::vector<uint8_t> original = Stamped(Minimal(), UsualBlock("7.1.0.5"));
    // A trailer after the stamp (as some installers append) makes the stamper keep everything.
    original.insert(original.end(), {'T', 'R', 'A', 'I', 'L', 'E', 'R'});
    std::vector<uint8_t> again = Stamped(original, UsualBlock("8.0.0.12"));
    ASSERT_GT(again.size(), original.size());
    // Only e_shoff, e_shentsize, e_shnum and e_shstrndx may differ.
    ElfLayout l = Layout();
    for (size_t i = 0; i < original.size(); ++i) {
        bool headerField =
            (i >= l.ShOff() && i < l.ShOff() + l.w) || (i >= l.ShEntSize() && i < l.ShStrNdx() + 2);
        if (!headerField) {
            ASSERT_EQ(again[i], original[i]) << "byte " << i;
        }
    }
    EXPECT_EQ(ReadAsModule(Read(again).block).productVersion, "8.0.0.12");
}

TEST_P(ElfVersion, StampingAgainReplacesTheBlockWithoutGrowing) {
    std::vector<uint8_t> first = Stamped(Minimal(), UsualBlock("7.1.0.5"));
    std::vector<uint8_t> second = Stamped(first, UsualBlock("8.0.0.1"));
    EXPECT_EQ(second.size(), first.size());
    EXPECT_EQ(ReadAsModule(Read(second).block).productVersion, "8.0.0.1");
    std::vector<uint8_t> third = Stamped(second, UsualBlock("7.1.0.5"));
    EXPECT_EQ(third, first);

    SpanByteSource source(third);
    ElfImage parsed;
    ASSERT_EQ(parsed.Read(source), ElfImage::Status::kOk);
    EXPECT_EQ(parsed.Sections().size(), 3u);
}

TEST_P(ElfVersion, SectionsOfOthersAreKept) {
    ElfLayout l = Layout();
    std::vector<uint8_t> elf = Stamped(Minimal(), UsualBlock("7.1.0.5"));
    // Rename the version section ("orvane_versioN") so that it stands for a section of others.
    size_t names = static_cast<size_t>(Get(elf, SectionField(elf, 2, l.Offset()), l.w));
    size_t name = names + static_cast<size_t>(Get(elf, SectionField(elf, 1, l.Name()), 4));
    elf[name + 13] = 'N';
    ASSERT_EQ(Read(elf).status, Status::kNoResource);

    std::vector<uint8_t> stamped = Stamped(elf, UsualBlock("8.0.0.12"));
    SpanByteSource source(stamped);
    ElfImage parsed;
    ASSERT_EQ(parsed.Read(source), ElfImage::Status::kOk);
    ASSERT_EQ(parsed.Sections().size(), 4u);
    EXPECT_TRUE(parsed.SectionNameIs(source, 1, "orvane_versioN"));
    EXPECT_EQ(parsed.FindSection(source, kElfVersionSection), 3u);
    EXPECT_EQ(ReadAsModule(Read(stamped).block).productVersion, "8.0.0.12");
}

TEST_P(ElfVersion, SectionsWithoutNamesGetANameTable) {
    ElfLayout l = Layout();
    std::vector<uint8_t> elf = Stamped(Minimal(), UsualBlock("7.1.0.5"));
    Put(elf, l.ShStrNdx(), 2, 0);
    ASSERT_EQ(Read(elf).status, Status::kNoResource);

    std::vector<uint8_t> stamped = Stamped(elf, UsualBlock("8.0.0.12"));
    SpanByteSource source(stamped);
    ElfImage parsed;
    ASSERT_EQ(parsed.Read(source), ElfImage::Status::kOk);
    EXPECT_EQ(parsed.Sections().size(), 5u);
    EXPECT_EQ(parsed.NameTableIndex(), 4u);
    EXPECT_EQ(ReadAsModule(Read(stamped).block).productVersion, "8.0.0.12");
}

// A stamp's own name table starts with a NUL; another tool's may not, and may end without one.
// Names that the stamp empties or closes must not make an old section read as the version.
TEST_P(ElfVersion, NamesChangedByTheStampNeverReadAsTheVersion) {
    ElfLayout l = Layout();
    // A stamp's table: "\0orvane_version\0.shstrtab\0".
    const std::vector<uint8_t> original = Stamped(Minimal(), UsualBlock("7.1.0.5"));
    const size_t offset = SectionField(original, 2, l.Offset());
    const size_t size = SectionField(original, 2, l.Size());
    const size_t versionName = SectionField(original, 1, l.Name());
    const size_t tableName = SectionField(original, 2, l.Name());

    // The table moved one byte on, so that it starts with "orvane_version", and the old version
    // section named past it: its name is emptied, not set to offset 0.
    std::vector<uint8_t> namedPastTheTable = original;
    Put(namedPastTheTable, offset, l.w, Get(original, offset, l.w) + 1);
    Put(namedPastTheTable, size, l.w, Get(original, size, l.w) - 1);
    Put(namedPastTheTable, versionName, 4, 1000);
    // The moved table cut after "orvane_version" without its NUL, the old section named there.
    std::vector<uint8_t> namedAtAnOpenEnd = namedPastTheTable;
    Put(namedAtAnOpenEnd, size, l.w, 14);
    Put(namedAtAnOpenEnd, versionName, 4, 0);
    // The table in place, cut the same way, and the table itself named there.
    std::vector<uint8_t> tableNamedAtAnOpenEnd = original;
    Put(tableNamedAtAnOpenEnd, size, l.w, 15);
    Put(tableNamedAtAnOpenEnd, versionName, 4, 1000);
    Put(tableNamedAtAnOpenEnd, tableName, 4, 1);

    for (const std::vector<uint8_t>& elf :
         {namedPastTheTable, namedAtAnOpenEnd, tableNamedAtAnOpenEnd}) {
        ASSERT_EQ(Read(elf).status, Status::kNoResource);
        std::vector<uint8_t> again = Stamped(elf, UsualBlock("8.0.0.12"));
        EXPECT_EQ(ReadAsModule(Read(again).block).productVersion, "8.0.0.12");
        SpanByteSource source(again);
        ElfImage parsed;
        ASSERT_EQ(parsed.Read(source), ElfImage::Status::kOk);
        EXPECT_TRUE(parsed.SectionNameIs(source, 1, ""));
        EXPECT_EQ(parsed.FindSection(source, kElfVersionSection), 3u);
    }
}

TEST_P(ElfVersion, StamperRefusals) {
    ElfLayout l = Layout();
    std::vector<uint8_t> block = UsualBlock("7.1.0.5");
    std::vector<uint8_t> stamped = Stamped(Minimal(), block);
    struct Case {
        const char* name;
        std::vector<uint8_t> elf;
        std::vector<uint8_t> block;
        ElfStampStatus expected;
    };
    std::vector<uint8_t> loaded = stamped;
    Put(loaded, SectionField(loaded, 1, l.Flags()), l.w, ElfImage::kFlagAlloc);
    // The names of the version section and the name table swapped.
    std::vector<uint8_t> namedLikeTheVersion = stamped;
    Put(namedLikeTheVersion, SectionField(stamped, 1, l.Name()), 4,
        Get(stamped, SectionField(stamped, 2, l.Name()), 4));
    Put(namedLikeTheVersion, SectionField(stamped, 2, l.Name()), 4,
        Get(stamped, SectionField(stamped, 1, l.Name()), 4));
    // One program header inside the ELF header, where the stamp writes the section fields.
    std::vector<uint8_t> programHeaderInHeader = Minimal();
    programHeaderInHeader.resize(programHeaderInHeader.size() + 64, 0);
    Put(programHeaderInHeader, 24 + l.w, l.w, 16);
    Put(programHeaderInHeader, l.tail + 6, 2, Is64() ? 56 : 32);
    Put(programHeaderInHeader, l.tail + 8, 2, 1);
    std::vector<uint8_t> badClass = Minimal();
    badClass[4] = 3;
    std::vector<uint8_t> shortHeader = Minimal();
    shortHeader.resize(40);
    std::vector<uint8_t> truncatedBlock(block.begin(), block.end() - 1);
    std::vector<uint8_t> paddedBlock = block;
    paddedBlock.push_back(0);
    const Case cases[] = {
        {"not ELF", Hex("4D 5A 90 00"), block, ElfStampStatus::kNotElf},
        {"an unknown ELF class", badClass, block, ElfStampStatus::kDamaged},
        {"a cut ELF header", shortHeader, block, ElfStampStatus::kDamaged},
        {"a loaded version section", loaded, block, ElfStampStatus::kLoadedSection},
        {"program headers inside the ELF header", programHeaderInHeader, block,
         ElfStampStatus::kDamaged},
        {"a name table called like the version section", namedLikeTheVersion, block,
         ElfStampStatus::kDamaged},
        {"no block", Minimal(), {}, ElfStampStatus::kBadBlock},
        {"a cut block", Minimal(), truncatedBlock, ElfStampStatus::kBadBlock},
        {"bytes after the block", Minimal(), paddedBlock, ElfStampStatus::kBadBlock},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> out = {1, 2, 3};
        EXPECT_EQ(StampElfVersion(c.elf, c.block, out), c.expected) << c.name;
        EXPECT_TRUE(out.empty()) << c.name;
    }
}

TEST_P(ElfVersion, DamagedOrMissingParts) {
    ElfLayout l = Layout();
    using Mutation = std::function<void(std::vector<uint8_t>&)>;
    auto section = [&](size_t index, size_t field, size_t width, uint64_t v) {
        return
            [=, this](std::vector<uint8_t>& b) { Put(b, SectionField(b, index, field), width, v); };
    };
    struct Case {
        const char* name;
        Mutation mutate;
        Status expected;
    };
    const Case cases[] = {
        {"an unknown class", [](std::vector<uint8_t>& b) { b[4] = 3; }, Status::kDamaged},
        {"an unknown byte order", [](std::vector<uint8_t>& b) { b[5] = 0; }, Status::kDamaged},
        {"a section table beyond the file",
         [&](std::vector<uint8_t>& b) { Put(b, l.ShOff(), l.w, b.size()); }, Status::kDamaged},
        {"a section table offset that wraps",
         [&](std::vector<uint8_t>& b) { Put(b, l.ShOff(), l.w, ~uint64_t{0} - 8); },
         Status::kDamaged},
        {"section headers of 8 bytes",
         [&](std::vector<uint8_t>& b) { Put(b, l.ShEntSize(), 2, 8); }, Status::kDamaged},
        {"more sections than the file holds",
         [&](std::vector<uint8_t>& b) { Put(b, l.ShNum(), 2, 0xFEFF); }, Status::kDamaged},
        {"a section count in section 0 of 4 billion",
         [&](std::vector<uint8_t>& b) {
             Put(b, l.ShNum(), 2, 0);
             Put(b, SectionField(b, 0, l.Size()), l.w, 0xFFFFFFFF);
         },
         Status::kDamaged},
        {"a section count in section 0",
         [&](std::vector<uint8_t>& b) {
             Put(b, l.ShNum(), 2, 0);
             Put(b, SectionField(b, 0, l.Size()), l.w, 3);
         },
         Status::kFound},
        {"a name table index in section 0",
         [&](std::vector<uint8_t>& b) {
             Put(b, l.ShStrNdx(), 2, 0xFFFF);
             Put(b, SectionField(b, 0, l.Link()), 4, 2);
         },
         Status::kFound},
        {"a name table index beyond the sections",
         [&](std::vector<uint8_t>& b) { Put(b, l.ShStrNdx(), 2, 3); }, Status::kDamaged},
        {"no name table", [&](std::vector<uint8_t>& b) { Put(b, l.ShStrNdx(), 2, 0); },
         Status::kNoResource},
        {"a name table without bytes", section(2, l.Type(), 4, ElfImage::kSectionNoBits),
         Status::kNoResource},
        {"a name beyond the name table", section(1, l.Name(), 4, 0xFFFFFFF0), Status::kNoResource},
        {"a version section beyond the file", section(1, l.Offset(), l.w, 0x7FFFFFF0),
         Status::kDamaged},
        {"a version section that wraps", section(1, l.Offset(), l.w, ~uint64_t{0} - 4),
         Status::kDamaged},
        {"a version section without bytes", section(1, l.Type(), 4, ElfImage::kSectionNoBits),
         Status::kDamaged},
        {"an empty version section", section(1, l.Size(), l.w, 0), Status::kDamaged},
        {"a version section larger than the file", section(1, l.Size(), l.w, 0xFFFFFFFF),
         Status::kDamaged},
        {"a block whose root has length 0",
         [&](std::vector<uint8_t>& b) {
             size_t at = static_cast<size_t>(Get(b, SectionField(b, 1, l.Offset()), l.w));
             b[at] = 0;
             b[at + 1] = 0;
         },
         Status::kDamaged},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> elf = Stamped(Minimal(), UsualBlock("7.1.0.5"));
        c.mutate(elf);
        VersionResource r = Read(elf);
        EXPECT_EQ(static_cast<int>(r.status), static_cast<int>(c.expected)) << c.name;
        std::vector<uint8_t> out;
        StampElfVersion(elf, UsualBlock("8.0.0.12"), out);
        if (!out.empty()) {
            EXPECT_EQ(ReadAsModule(Read(out).block).productVersion, "8.0.0.12") << c.name;
        }
    }
}

TEST_P(ElfVersion, EveryTruncationIsRefused) {
    std::vector<uint8_t> elf = Stamped(Minimal(), UsualBlock("7.1.0.5"));
    for (size_t size = 0; size < elf.size(); ++size) {
        std::vector<uint8_t> prefix(elf.begin(), elf.begin() + static_cast<ptrdiff_t>(size));
        EXPECT_NE(Read(prefix).status, Status::kFound) << size;
    }
}

TEST_P(ElfVersion, EveryByteChangedIsReadAndStampedWithoutHarm) {
    std::vector<uint8_t> elf = Stamped(Minimal(), UsualBlock("7.1.0.5"));
    std::vector<uint8_t> block = UsualBlock("8.0.0.12");
    for (size_t at = 0; at < elf.size(); ++at) {
        for (uint8_t value : {uint8_t{0x00}, uint8_t{0x80}, uint8_t{0xFF}}) {
            std::vector<uint8_t> changed = elf;
            changed[at] = value;
            VersionResource r = Read(changed);
            EXPECT_LE(r.block.size(), kMaxVersionBlockSize) << at;
            std::vector<uint8_t> out;
            if (StampElfVersion(changed, block, out) == ElfStampStatus::kStamped) {
                ASSERT_EQ(Read(out).block, block) << at;
            }
        }
    }
}

}  // namespace
