#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TempDir.h"
#include "TestBytes.h"
#include "os/NativeFile.h"

namespace {

using Mode = os::NativeFile::Mode;

TEST(NativeFile, WrittenBytesReadBack) {
    TempDir dir;
    std::string path = dir.File("f.bin");
    {
        os::NativeFile out;
        ASSERT_TRUE(out.Open(path, Mode::kCreateWrite));
        EXPECT_TRUE(out.Write("abcdef", 6));
        EXPECT_EQ(out.Length(), 6);
    }
    os::NativeFile in;
    ASSERT_TRUE(in.Open(path, Mode::kReadExclusive));
    EXPECT_EQ(in.Length(), 6);
    char buffer[8] = {};
    EXPECT_EQ(in.Read(buffer, 4), 4);
    EXPECT_EQ(in.Read(buffer + 4, 4), 2);  // fewer at the end
    EXPECT_EQ(in.Read(buffer, 4), 0);
    EXPECT_EQ(std::string(buffer, 6), "abcdef");
    ASSERT_TRUE(in.SeekToStart());
    EXPECT_EQ(in.Read(buffer, 8), 6);
    EXPECT_FALSE(in.Write("x", 1));  // the file is open for reading only
}

TEST(NativeFile, CreateWriteCutsAndSetLengthKeepsThePosition) {
    TempDir dir;
    std::string path = dir.Write("f.bin", std::vector<uint8_t>(100, 0xEE));
    {
        os::NativeFile out;
        ASSERT_TRUE(out.Open(path, Mode::kCreateWrite));
        EXPECT_EQ(out.Length(), 0);
        ASSERT_TRUE(out.Write("abcdef", 6));
        ASSERT_TRUE(out.SetLength(3));
        EXPECT_EQ(out.Length(), 3);
        // Still at offset 6: the bytes between the new end and the write read as zeros.
        ASSERT_TRUE(out.Write("g", 1));
        ASSERT_TRUE(out.SetLength(9));
    }
    EXPECT_EQ(TempDir::Read(path), Hex("61 62 63 00 00 00 67 00 00"));
}

TEST(NativeFile, OnlyAnExistingFileOnDiskOpensForReading) {
    TempDir dir;
    // A device would read endlessly or block; the build names its platform's null device.
    for (const std::string& path :
         {dir.File("missing.bin"), dir.File("."), std::string(ORVANE_TEST_DEVICE_PATH)}) {
        os::NativeFile file;
        EXPECT_FALSE(file.Open(path, Mode::kReadExclusive)) << path;
        EXPECT_FALSE(file.IsOpen()) << path;
        char byte;
        EXPECT_EQ(file.Read(&byte, 1), -1) << path;
        EXPECT_EQ(file.Length(), -1) << path;
        EXPECT_FALSE(file.SetLength(0)) << path;
        EXPECT_FALSE(file.SeekToStart()) << path;
        EXPECT_FALSE(file.Write("x", 1)) << path;
    }
}

}  // namespace
