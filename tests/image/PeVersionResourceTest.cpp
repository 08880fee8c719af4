#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "image/ByteSource.h"
#include "image/PeImageBuilder.h"
#include "image/VersionFixtures.h"
#include "image/VersionResource.h"

namespace {

using Status = VersionResourceStatus;

VersionResource Read(const std::vector<uint8_t>& image) {
    SpanByteSource source(image);
    return ReadVersionResource(source);
}

const char* Name(Status s) {
    switch (s) {
        case Status::kFound:
            return "found";
        case Status::kNotExecutable:
            return "not executable";
        case Status::kNoResource:
            return "no resource";
        case Status::kDamaged:
            return "damaged";
    }
    return "?";
}

// Fills the first fields of a directory header (characteristics, time stamp) so that, taken for a
// data entry, they give the block's RVA and size: a walk that mistakes the directory for data
// would then find the block instead of refusing the tree.
void DisguiseAsDataEntry(PeImage& pe, size_t directory) {
    uint32_t size = LoadLe32(&pe.bytes[PeImage::kRsrcFileOffset + PeImage::kDataEntry + 4]);
    pe.PutRsrc32(directory, PeImage::kRsrcRva + PeImage::kData);
    pe.PutRsrc32(directory + 4, size);
}

class PeVersionResource : public testing::TestWithParam<bool> {
protected:
    bool Pe32Plus() const { return GetParam(); }
};

std::string FormatName(const testing::TestParamInfo<bool>& format) {
    return format.param ? "Pe32Plus" : "Pe32";
}

INSTANTIATE_TEST_SUITE_P(Formats, PeVersionResource, testing::Bool(), FormatName);

TEST_P(PeVersionResource, FindsTheBlockOfTheFirstNameAndLanguage) {
    std::vector<uint8_t> block = UsualBlock("7.1.0.5");
    VersionResource r = Read(BuildPeImage(Pe32Plus(), block).bytes);
    ASSERT_EQ(r.status, Status::kFound);
    EXPECT_EQ(r.block, block);
    EXPECT_EQ(ReadAsModule(r.block).productVersion, "7.1.0.5");
}

TEST_P(PeVersionResource, ResourceDataLongerThanTheBlockIsCutToTheBlock) {
    std::vector<uint8_t> block = UsualBlock("8.0.0.12", 0x0409, 0x04E4);
    std::vector<uint8_t> padded = block;
    padded.resize(block.size() + 12, 0);
    VersionResource r = Read(BuildPeImage(Pe32Plus(), padded).bytes);
    ASSERT_EQ(r.status, Status::kFound);
    EXPECT_EQ(r.block, block);
}

TEST_P(PeVersionResource, DamagedOrMissingParts) {
    using Mutation = std::function<void(PeImage&)>;
    const uint32_t subdirectory = 0x80000000u;
    const size_t countOffset = Pe32Plus() ? 108 : 92;
    struct Case {
        const char* name;
        Mutation mutate;
        Status expected;
    };
    const Case cases[] = {
        {"a PE offset beyond the file", [](PeImage& pe) { pe.PutLe32(0x3C, 0xFFFFFFF0); },
         Status::kNotExecutable},
        {"no PE signature (a DOS program)", [](PeImage& pe) { pe.bytes[PeImage::kPeOffset] = 'N'; },
         Status::kNotExecutable},
        {"an unknown optional header",
         [](PeImage& pe) { pe.PutLe16(PeImage::kOptionalHeader, 0x107); }, Status::kDamaged},
        {"an optional header larger than the file",
         [](PeImage& pe) { pe.PutLe16(PeImage::kFileHeader + 16, 0xFFFF); }, Status::kDamaged},
        {"an optional header without the directory count",
         [&](PeImage& pe) {
             pe.PutLe16(PeImage::kFileHeader + 16, static_cast<uint16_t>(countOffset + 2));
         },
         Status::kDamaged},
        {"only two data directories",
         [&](PeImage& pe) { pe.PutLe32(PeImage::kOptionalHeader + countOffset, 2); },
         Status::kNoResource},
        {"an optional header that ends before the resource directory",
         [&](PeImage& pe) {
             pe.PutLe16(PeImage::kFileHeader + 16, static_cast<uint16_t>(countOffset + 4 + 16));
         },
         Status::kNoResource},
        {"no resource directory", [](PeImage& pe) { pe.PutLe32(pe.resourceDirectoryEntry, 0); },
         Status::kNoResource},
        {"a resource RVA outside every section",
         [](PeImage& pe) { pe.PutLe32(pe.resourceDirectoryEntry, 0x9000); }, Status::kDamaged},
        {"a resource RVA near 4 GiB",
         [](PeImage& pe) { pe.PutLe32(pe.resourceDirectoryEntry, 0xFFFFFFF8); }, Status::kDamaged},
        {"no sections", [](PeImage& pe) { pe.PutLe16(PeImage::kFileHeader + 2, 0); },
         Status::kDamaged},
        {"a section table beyond the file",
         [](PeImage& pe) { pe.PutLe16(PeImage::kFileHeader + 2, 0xFFFF); }, Status::kDamaged},
        {"section data beyond the file",
         [](PeImage& pe) { pe.PutLe32(pe.sectionTable + 20, 0x7FFFFFFF); }, Status::kDamaged},
        {"section data said to be longer than the file: only what is read must be there",
         [](PeImage& pe) { pe.PutLe32(pe.sectionTable + 16, 0xFFFFFFFF); }, Status::kFound},
        {"no version type", [](PeImage& pe) { pe.PutRsrc32(PeImage::kTypeDirectory + 16, 3); },
         Status::kNoResource},
        {"a version type given by name",
         [](PeImage& pe) { pe.PutRsrc32(PeImage::kTypeDirectory + 16, 0x80000010); },
         Status::kNoResource},
        {"entry counts beyond the section",
         [](PeImage& pe) {
             pe.PutRsrc16(PeImage::kTypeDirectory + 12, 0xFFFF);
             pe.PutRsrc16(PeImage::kTypeDirectory + 14, 0xFFFF);
         },
         Status::kDamaged},
        {"a type entry that points back at the root",
         [&](PeImage& pe) {
             pe.PutRsrc32(PeImage::kTypeDirectory + 20, subdirectory | 0);
             DisguiseAsDataEntry(pe, PeImage::kTypeDirectory);
         },
         Status::kDamaged},
        {"a language entry that points back at the root",
         [&](PeImage& pe) {
             pe.PutRsrc32(PeImage::kLanguageDirectory + 20, subdirectory | 0);
             DisguiseAsDataEntry(pe, PeImage::kTypeDirectory);
         },
         Status::kDamaged},
        {"a name entry that points at itself",
         [&](PeImage& pe) {
             pe.PutRsrc32(PeImage::kNameDirectory + 20, subdirectory | PeImage::kNameDirectory);
             DisguiseAsDataEntry(pe, PeImage::kNameDirectory);
         },
         Status::kDamaged},
        {"a type entry that is data, not a directory",
         [](PeImage& pe) { pe.PutRsrc32(PeImage::kTypeDirectory + 20, PeImage::kDataEntry); },
         Status::kDamaged},
        {"a subdirectory beyond the section",
         [&](PeImage& pe) {
             pe.PutRsrc32(PeImage::kTypeDirectory + 20, subdirectory | 0x7FFFFF00);
         },
         Status::kDamaged},
        {"a data entry beyond the section",
         [](PeImage& pe) { pe.PutRsrc32(PeImage::kLanguageDirectory + 20, 0x7FFFFFF0); },
         Status::kDamaged},
        {"no names", [](PeImage& pe) { pe.PutRsrc16(PeImage::kNameDirectory + 14, 0); },
         Status::kNoResource},
        {"no languages", [](PeImage& pe) { pe.PutRsrc16(PeImage::kLanguageDirectory + 14, 0); },
         Status::kNoResource},
        {"a data RVA outside the sections",
         [](PeImage& pe) { pe.PutRsrc32(PeImage::kDataEntry, 0x5000); }, Status::kDamaged},
        {"a data range that wraps past 4 GiB",
         [](PeImage& pe) {
             pe.PutRsrc32(PeImage::kDataEntry, 0xFFFFFFF0);
             pe.PutRsrc32(PeImage::kDataEntry + 4, 0x100);
         },
         Status::kDamaged},
        {"a data size of 4 GiB", [](PeImage& pe) { pe.PutRsrc32(PeImage::kDataEntry + 4, ~0u); },
         Status::kDamaged},
        {"no data", [](PeImage& pe) { pe.PutRsrc32(PeImage::kDataEntry + 4, 0); },
         Status::kDamaged},
        {"data shorter than its block",
         [](PeImage& pe) { pe.PutRsrc32(PeImage::kDataEntry + 4, 8); }, Status::kDamaged},
        {"a block whose root has length 0", [](PeImage& pe) { pe.PutRsrc16(PeImage::kData, 0); },
         Status::kDamaged},
    };
    for (const Case& c : cases) {
        PeImage pe = BuildPeImage(Pe32Plus(), UsualBlock("7.1.0.5"));
        c.mutate(pe);
        VersionResource r = Read(pe.bytes);
        EXPECT_STREQ(Name(r.status), Name(c.expected)) << c.name;
        EXPECT_TRUE(r.status == Status::kFound || r.block.empty()) << c.name;
    }
}

TEST_P(PeVersionResource, EveryTruncationIsRefused) {
    std::vector<uint8_t> image = BuildPeImage(Pe32Plus(), UsualBlock("7.1.0.5")).bytes;
    // The last bytes are the section's padding; the block ends before them.
    size_t used = PeImage::kRsrcFileOffset + PeImage::kData + UsualBlock("7.1.0.5").size();
    for (size_t size = 0; size < used; ++size) {
        std::vector<uint8_t> prefix(image.begin(), image.begin() + static_cast<ptrdiff_t>(size));
        EXPECT_NE(Read(prefix).status, Status::kFound) << size;
    }
}

TEST_P(PeVersionResource, EveryByteChangedIsReadWithoutHarm) {
    std::vector<uint8_t> image = BuildPeImage(Pe32Plus(), UsualBlock("7.1.0.5")).bytes;
    for (size_t at = 0; at < image.size(); ++at) {
        for (uint8_t value : {uint8_t{0x00}, uint8_t{0x80}, uint8_t{0xFF}}) {
            std::vector<uint8_t> changed = image;
            changed[at] = value;
            VersionResource r = Read(changed);
            EXPECT_LE(r.block.size(), kMaxVersionBlockSize) << at;
            ReadAsModule(r.block);
        }
    }
}

}  // namespace
