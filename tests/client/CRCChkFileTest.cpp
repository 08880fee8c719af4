/*
 * Pins the disk format and the opening rules of the data-file class: a payload followed by four
 * CRC bytes, which writing adds and the reported length leaves out. TempDir supplies the raw files
 * and reads them back past the class, so that writer and reader are checked separately.
 * ReadDataFile runs the reading sequence for the tests that need only its outcome.
 */
#include <gtest/gtest.h>

#include <vector>

#include "TempDir.h"
#include "TestBytes.h"
#include "client/CRCChkFile.h"

namespace {

struct ReadResult {
    bool opened = false;
    uint64_t length = 0;
    uint32_t read = 0;
    std::vector<uint8_t> payload;
};

// The way every reader uses the class: open, length, one read of exactly that many bytes.
ReadResult ReadDataFile(const std::string& path) {
    ReadResult r;
    CCRCChkFile file;
    r.opened = file.OpenNoThrow(path);
    if (!r.opened) {
        return r;
    }
    r.length = file.GetLength();
    r.payload.resize(static_cast<size_t>(r.length));
    // The count returned can be less than the length: a 3-byte file reports length 3 but reads 0
    // bytes.
    r.read = file.Read(r.payload.data(), static_cast<uint32_t>(r.length));
    file.Close();
    return r;
}

TEST(CRCChkFile, WriteAddsLittleEndianTrailer) {
    TempDir dir;
    std::string path = dir.File("abc.dat");
    {
        // The inner scope ends the object's life, so that the file is closed and complete before
        // its bytes are compared.
        CCRCChkFile file;
        ASSERT_TRUE(file.Open(path, CFile::modeCreate | CFile::modeWrite));
        EXPECT_TRUE(file.Write("abc", 3));
    }
    // The CRC-32 of "abc" is 0x352441C2, stored lowest byte first as C2 41 24 35.
    EXPECT_EQ(TempDir::Read(path), Hex("61 62 63 C2 41 24 35"));
}

TEST(CRCChkFile, WriteCutsAnOlderLongerFileAndIgnoresZeroBytes) {
    TempDir dir;
    // A hundred old bytes, so that any left behind the 7 new ones would show.
    std::string path = dir.Write("x.dat", std::vector<uint8_t>(100, 0xEE));
    {
        CCRCChkFile file;
        ASSERT_TRUE(file.Open(path, CFile::modeCreate | CFile::modeWrite));
        EXPECT_TRUE(file.Write("abc", 3));
        EXPECT_TRUE(file.Write("", 0));  // nothing at all: no bytes, no trailer, same length
    }
    EXPECT_EQ(TempDir::Read(path), Hex("61 62 63 C2 41 24 35"));
}

TEST(CRCChkFile, ReadsPayloadAndNeedsTheTrailer) {
    struct Case {
        const char* name;
        const char* bytes;
        uint64_t length;
        uint32_t read;
    };
    // From 4 bytes up the length is the file size less 4, so 7 gives 3 and 4 gives 0; a shorter
    // file reports its size unchanged.
    const Case cases[] = {
        {"abc with its trailer", "61 62 63 C2 41 24 35", 3, 3},
        {"a trailer that does not match is not checked", "61 62 63 00 00 00 00", 3, 3},
        {"length 5 is one payload byte", "61 01 02 03 04", 1, 1},
        {"length 4 is an empty payload", "01 02 03 04", 0, 0},
        {"length 3 has no room for the trailer", "61 62 63", 3, 0},
        {"empty file", "", 0, 0},
    };
    TempDir dir;
    for (const Case& c : cases) {
        std::string path = dir.Write("f.dat", Hex(c.bytes));
        ReadResult r = ReadDataFile(path);
        ASSERT_TRUE(r.opened) << c.name;
        EXPECT_EQ(r.length, c.length) << c.name;
        EXPECT_EQ(r.read, c.read) << c.name;
        if (c.read == 3) {
            EXPECT_EQ(r.payload, Hex("61 62 63")) << c.name;
        }
    }
}

TEST(CRCChkFile, OpenIsExclusive) {
    TempDir dir;
    std::string path = dir.Write("busy.dat", Hex("61 62 63 C2 41 24 35"));
    EXPECT_FALSE(ReadDataFile(dir.File("missing.dat")).opened);

    CCRCChkFile first;
    ASSERT_TRUE(first.OpenNoThrow(path));
    CCRCChkFile second;
    EXPECT_FALSE(second.OpenNoThrow(path));
    first.Close();
    // A refused open leaves the object usable, and it succeeds once the first holder has closed
    // the file.
    EXPECT_TRUE(second.OpenNoThrow(path));
}

TEST(CRCChkFile, FileOpenForWritingElsewhereCannotBeOpened) {
    TempDir dir;
    std::string path = dir.Write("written.dat", Hex("61 62 63 C2 41 24 35"));
    {
        // Append mode keeps the content as it is, so only the open handle can cause the refusal.
        std::ofstream writer(path, std::ios::binary | std::ios::app);
        ASSERT_TRUE(writer.is_open());
        EXPECT_FALSE(ReadDataFile(path).opened);
    }
    EXPECT_TRUE(ReadDataFile(path).opened);
}

TEST(CRCChkFile, ReadOnlyFileOpens) {
    TempDir dir;
    std::string path = dir.Write("ro.dat", Hex("61 62 63 C2 41 24 35"));
    // Replacing the permissions leaves reading alone, so an open that also asked for write access
    // would fail for an ordinary user.
    std::filesystem::permissions(path, std::filesystem::perms::owner_read,
                                 std::filesystem::perm_options::replace);
    ReadResult r = ReadDataFile(path);
    EXPECT_TRUE(r.opened);
    EXPECT_EQ(r.read, 3u);
}

}  // namespace
