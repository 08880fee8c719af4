#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "TestBytes.h"
#include "image/ElfImageBuilder.h"
#include "image/PeImageBuilder.h"
#include "image/VersionFixtures.h"
#include "image/VersionResource.h"
#include "imagewriters/ElfVersionStamper.h"

namespace {

using Status = VersionResourceStatus;

TEST(VersionResource, OnlyPeAndElfImagesAreRead) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"an empty file", {}},
        {"three bytes", Hex("4D 5A 90")},
        {"text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}},
        {"a DOS header alone", Concat({Hex("4D 5A"), std::vector<uint8_t>(62, 0)})},
        {"an ELF magic alone", Hex("7F 45 4C 46")},
    };
    for (const Case& c : cases) {
        SpanByteSource source(c.bytes);
        VersionResource r = ReadVersionResource(source);
        EXPECT_NE(r.status, Status::kFound) << c.name;
        EXPECT_TRUE(r.block.empty()) << c.name;
    }
    SpanByteSource text(cases[2].bytes);
    EXPECT_EQ(ReadVersionResource(text).status, Status::kNotExecutable);
}

// A large image whose block sits in a small part of it, with a count of the bytes read.
class LargeImage final : public ByteSource {
public:
    LargeImage(std::vector<uint8_t> head, uint64_t size) : m_head(std::move(head)), m_size(size) {}

    uint64_t Size() const override { return m_size; }
    bool ReadAt(uint64_t offset, void* out, size_t count) override {
        if (!RangeFits(offset, count, m_size)) {
            return false;
        }
        m_bytesRead += count;
        auto* p = static_cast<uint8_t*>(out);
        for (size_t i = 0; i < count; ++i) {
            p[i] = offset + i < m_head.size() ? m_head[static_cast<size_t>(offset + i)] : 0;
        }
        return true;
    }
    uint64_t BytesRead() const { return m_bytesRead; }

private:
    std::vector<uint8_t> m_head;
    uint64_t m_size;
    uint64_t m_bytesRead = 0;
};

TEST(VersionResource, ReadsOnlyHeadersTablesAndTheBlock) {
    const uint64_t halfAGigabyte = 500ull << 20;
    std::vector<uint8_t> block = UsualBlock("7.1.0.5");
    std::vector<uint8_t> elf;
    ASSERT_EQ(StampElfVersion(MinimalElf(true, false), block, elf), ElfStampStatus::kStamped);
    const std::vector<uint8_t> images[] = {BuildPeImage(false, block).bytes, elf};
    for (const std::vector<uint8_t>& image : images) {
        LargeImage large(image, halfAGigabyte);
        VersionResource r = ReadVersionResource(large);
        ASSERT_EQ(r.status, Status::kFound);
        EXPECT_EQ(r.block, block);
        EXPECT_LT(large.BytesRead(), 4096u);
    }
}

// PE files from a resource compiler and linker that are not ours.
TEST(VersionResource, MingwFixtures) {
    struct Case {
        const char* file;
        const char* productVersion;
        uint16_t language;
        uint16_t codePage;
    };
    const Case cases[] = {
        {"version7-pe32plus.dll", "7.1.0.5", 0x0804, 0x04B0},
        {"version8-pe32.dll", "8.0.0.12", 0x0409, 0x04E4},
    };
    int present = 0;
    for (const Case& c : cases) {
        std::string path = VersionFixturePath(c.file);
        if (!std::filesystem::exists(path)) {
            continue;
        }
        ++present;
        VersionResource r = ReadResourceOfFile(path);
        ASSERT_EQ(r.status, Status::kFound) << c.file;
        ModuleView view = ReadAsModule(r.block);
        ASSERT_TRUE(view.translation) << c.file;
        EXPECT_EQ(view.translation->language, c.language) << c.file;
        EXPECT_EQ(view.translation->codePage, c.codePage) << c.file;
        EXPECT_EQ(view.productVersion, c.productVersion) << c.file;
    }
    if (present == 0) {
        GTEST_SKIP() << "no PE fixtures: mingw-w64 was not found at build time";
    }
}

// Our writer lays out the same tree exactly as the resource compiler does.
TEST(VersionResource, WriterMatchesTheResourceCompiler) {
    std::string path = VersionFixturePath("version7-pe32plus.dll");
    if (!std::filesystem::exists(path)) {
        GTEST_SKIP() << "no PE fixtures: mingw-w64 was not found at build time";
    }
    VersionStrings strings;
    strings.productVersion = "7.1.0.5";
    strings.fileVersion = "7.1.0.5";
    EXPECT_EQ(ReadResourceOfFile(path).block, BuildVersionBlock(strings).value());
}

// Real DLLs of many resource trees, where Wine is installed: 32- and 64-bit.
TEST(VersionResource, WineDlls) {
    const char* folders[] = {"/usr/lib/x86_64-linux-gnu/wine/x86_64-windows",
                             "/usr/lib/x86_64-linux-gnu/wine/i386-windows",
                             "/usr/lib/i386-linux-gnu/wine/i386-windows"};
    const char* names[] = {"kernel32.dll", "user32.dll", "comctl32.dll", "shell32.dll"};
    int present = 0;
    for (const char* folder : folders) {
        for (const char* name : names) {
            std::string path = std::string(folder) + "/" + name;
            if (!std::filesystem::exists(path)) {
                continue;
            }
            ++present;
            VersionResource r = ReadResourceOfFile(path);
            ASSERT_EQ(r.status, Status::kFound) << path;
            ModuleView view = ReadAsModule(r.block);
            EXPECT_TRUE(view.translation) << path;
            ASSERT_TRUE(view.productVersion) << path;
            EXPECT_FALSE(view.productVersion->empty()) << path;
        }
    }
    if (present == 0) {
        GTEST_SKIP() << "Wine's DLLs are not installed";
    }
}

}  // namespace
