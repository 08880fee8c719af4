/*
 * Tests a catalog of package records: what a data file or an in-memory payload turns into, and
 * what lookups and walks then give back. The fixtures build a payload as a count, high byte first,
 * followed by the records, and a payload that goes through a file also gets a trailer. It enters
 * the catalog by LoadFromFile or Adopt and is seen again through GetCount, GetPackageInfo and
 * ForEach. Two rules run through the cases: the last record of an id wins, and a refused load
 * changes nothing.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "CatalogFixtures.h"
#include "TestBytes.h"
#include "client/PackageCatalog.h"

namespace {

using fixtures::Catalog;
using fixtures::Package;
using fixtures::WithTrailer;

// GetPackageInfo takes its key from the record it fills, so the id is set before the call. A
// caller that passes no `found` cannot tell a miss from a hit, except by the fields of the record
// it gets back.
CPackageInfo Lookup(const CPackageCatalog& catalog, uint32_t id, bool* found = nullptr) {
    CPackageInfo info;
    info.m_dwId = id;
    bool ok = catalog.GetPackageInfo(info);
    if (found != nullptr) {
        *found = ok;
    }
    return info;
}

TEST(PackageCatalog, LoadsRecordsAndTheLastOfAnIdWins) {
    TempDir dir;
    std::vector<uint8_t> payload = Catalog({{7, "C:\\Games\\Old\\old.exe"},
                                            {9, "D:\\Foo\\Foo.exe", 0xFF},
                                            {7, "C:\\Games\\New\\new.exe"}},
                                           3);
    payload.insert(payload.end(), {1, 2, 3});  // bytes after the last record are ignored
    std::string path = dir.Write("PkgMenuList.dat", WithTrailer(payload));
    CPackageCatalog catalog;
    ASSERT_TRUE(catalog.LoadFromFile(path));
    // GetCount counts distinct ids, not records: the file holds three records, but id 7 appears
    // twice, which leaves 7 and 9.
    EXPECT_EQ(catalog.GetCount(), 2u);
    bool found = false;
    CPackageInfo seven = Lookup(catalog, 7, &found);
    ASSERT_TRUE(found);
    EXPECT_STREQ(seven.m_szExePath, "C:\\Games\\New\\new.exe");
    EXPECT_EQ(seven.m_dwNum2, 2u);
    EXPECT_EQ(seven.m_dwNum25, 25u);
    EXPECT_EQ(seven.m_strText17.GetCount(), 1u);
    CPackageInfo nine = Lookup(catalog, 9, &found);
    ASSERT_TRUE(found);
    EXPECT_EQ(nine.m_byFlag, 0xFF);
}

// The number given to Catalog is only the count written in front, so it can disagree with the
// records that follow, as in the first case: it claims two and holds one.
TEST(PackageCatalog, RejectedFilesLeaveTheCatalogAsItWas) {
    Package one{1, "a.exe"};
    // 0x3E8 is 1000. Growing the vector to 504 bytes leaves 500 zero bytes after the 4-byte count,
    // far too few for 1000 records of at least 309 bytes each.
    std::vector<uint8_t> count1000 = {0, 0, 3, 0xE8};
    count1000.resize(504, 0);
    std::vector<uint8_t> longText = Catalog({one}, 1);
    std::vector<uint8_t> cut = Catalog({one}, 1);
    cut.pop_back();
    // The length follows the 4-byte count and 273 bytes of the record, high byte first. Only its
    // second byte is changed, so the claim is 0x00100000 plus the small length that was there.
    longText[4 + 273 + 1] = 0x10;  // the first variable text claims 1 MiB
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
    };
    const Case cases[] = {
        {"count 2 with one record", WithTrailer(Catalog({one}, 2))},
        {"count 1000 with 500 bytes", WithTrailer(count1000)},
        {"count 0xFFFFFFFF", WithTrailer(Hex("FF FF FF FF 00 00 00 00"))},
        {"text longer than the file", WithTrailer(longText)},
        {"record cut short", WithTrailer(cut)},
        {"empty payload", Hex("00 00 00 00")},
        {"shorter than the trailer", Hex("00 00 00")},
        {"payload shorter than the count", WithTrailer(Hex("00 00"))},
    };
    TempDir dir;
    std::string good = dir.Write("good.dat", WithTrailer(Catalog({{42, "x.exe"}}, 1)));
    // Each case starts from a new catalog that already holds id 42. The count alone would not show
    // that the old record survived, so the id is looked up as well.
    for (const Case& c : cases) {
        CPackageCatalog catalog;
        ASSERT_TRUE(catalog.LoadFromFile(good));
        std::string path = dir.Write("bad.dat", c.file);
        EXPECT_FALSE(catalog.LoadFromFile(path)) << c.name;
        EXPECT_EQ(catalog.GetCount(), 1u) << c.name;
        bool found = false;
        Lookup(catalog, 42, &found);
        EXPECT_TRUE(found) << c.name;
    }
    CPackageCatalog catalog;
    EXPECT_FALSE(catalog.LoadFromFile(dir.File("missing.dat")));
}

// A count of zero is a valid file, unlike an empty payload: it succeeds and replaces the old
// records with none. The trailer is different again: it has to be present, but a wrong value in it
// does not stop the load.
TEST(PackageCatalog, CountZeroEmptiesAndBadTrailerIsAccepted) {
    TempDir dir;
    CPackageCatalog catalog;
    ASSERT_TRUE(catalog.LoadFromFile(dir.Write("a.dat", WithTrailer(Catalog({{1, "a.exe"}}, 1)))));
    EXPECT_TRUE(catalog.LoadFromFile(dir.Write("zero.dat", WithTrailer(Hex("00 00 00 00")))));
    EXPECT_EQ(catalog.GetCount(), 0u);
    std::vector<uint8_t> file = WithTrailer(Catalog({{3, "b.exe"}}, 1));
    file.back() ^= 0xFF;
    EXPECT_TRUE(catalog.LoadFromFile(dir.Write("badcrc.dat", file)));
    EXPECT_EQ(catalog.GetCount(), 1u);
}

// The path is written one character longer than the 64 that are kept. Reading it back as a C
// string also shows that the terminator is there, since otherwise the text would run on past the
// 64th X.
TEST(PackageCatalog, FixedTextsAreCutAndTerminatedInCopies) {
    Package p{5, std::string(65, 'X')};
    p.texts[0] = "";  // a variable text of length 0 is an empty text
    TempDir dir;
    CPackageCatalog catalog;
    ASSERT_TRUE(catalog.LoadFromFile(dir.Write("f.dat", WithTrailer(Catalog({p}, 1)))));
    CPackageInfo info = Lookup(catalog, 5);
    EXPECT_EQ(std::string(info.m_szExePath), std::string(64, 'X'));
    EXPECT_EQ(info.m_strText17.GetCount(), 0u);
    EXPECT_EQ(info.m_strText17.GetData(), nullptr);
}

// Callers may fill in defaults before a lookup and rely on them after a miss, so a false result
// must come with no field overwritten.
TEST(PackageCatalog, MissingIdLeavesTheCallersRecordAlone) {
    CPackageCatalog catalog;
    CPackageInfo info;
    info.m_dwId = 77;
    info.m_byFlag = 3;
    std::strcpy(info.m_szExePath, "keep.exe");
    EXPECT_FALSE(catalog.GetPackageInfo(info));
    EXPECT_EQ(info.m_byFlag, 3);
    EXPECT_STREQ(info.m_szExePath, "keep.exe");
}

TEST(PackageCatalog, RecordsRoundTripThroughTheirCodec) {
    auto bytes = fixtures::PackageRecord({12, "C:\\g\\g.exe", 0xFF, {"a", "", "bc", "\xB0\xA1"}});
    CReadPktStreamData in(bytes.data(), static_cast<uint32_t>(bytes.size()));
    CPackageInfo info;
    ASSERT_EQ(info.Read(in), 0);
    // The length is 309 bytes for a record whose four texts are empty, plus the texts themselves:
    // 1 + 0 + 2 + 2, so 314. Write relies on it, because the output buffer is sized from it.
    EXPECT_EQ(info.GetLength(), 309u + 1 + 0 + 2 + 2);
    CWritePktStreamData out(info.GetLength());
    ASSERT_EQ(info.Write(out), 0);
    EXPECT_EQ(std::vector<uint8_t>(out.GetBuffer(), out.GetBuffer() + out.GetSize()), bytes);
}

// Six records with four distinct ids go in. The walk must give 1, 3, 7, 9, with the second record
// of both 3 and 9, whatever order the file had.
TEST(PackageCatalog, AnUnorderedFileIsWalkedInAscendingIdsWithTheLastRecordOfEachId) {
    TempDir dir;
    std::vector<uint8_t> payload = Catalog({{9, "nine-a.exe"},
                                            {3, "three-a.exe"},
                                            {7, "seven.exe"},
                                            {3, "three-b.exe"},
                                            {1, "one.exe"},
                                            {9, "nine-b.exe"}},
                                           6);
    CPackageCatalog catalog;
    ASSERT_TRUE(catalog.LoadFromFile(dir.Write("u.dat", WithTrailer(payload))));
    std::vector<std::string> walked;
    catalog.ForEach([&walked](const CPackageInfo& info) {
        walked.push_back(std::to_string(info.m_dwId) + ":" + info.m_szExePath);
    });
    EXPECT_EQ(walked, (std::vector<std::string>{"1:one.exe", "3:three-b.exe", "7:seven.exe",
                                                "9:nine-b.exe"}));
    EXPECT_STREQ(Lookup(catalog, 3).m_szExePath, "three-b.exe");
}

// A record is decoded when it is looked up. Memory cannot make a lookup fail: a text that cannot
// be allocated is left empty, as a copy leaves it, and the path and the flag are always there.
TEST(PackageCatalog, LookupsWithoutMemoryStillGiveThePathAndFlag) {
    TempDir dir;
    Package p{4, "C:\\Games\\g.exe", 0xFF, {"icon", "", "args", "date"}};
    CPackageCatalog catalog;
    ASSERT_TRUE(catalog.LoadFromFile(dir.Write("m.dat", WithTrailer(Catalog({p}, 1)))));
    // Each round makes a different allocation fail, so the failure moves through the lookup step
    // by step. The record is declared outside the inner block because it is checked after the
    // scope has ended and memory works again.
    for (int nth = 1; nth <= 16; ++nth) {
        CPackageInfo info;
        info.m_dwId = 4;
        {
            AllocFailureScope failing(nth);
            ASSERT_TRUE(catalog.GetPackageInfo(info)) << nth;
        }
        EXPECT_STREQ(info.m_szExePath, "C:\\Games\\g.exe") << nth;
        EXPECT_EQ(info.m_byFlag, 0xFF) << nth;
        EXPECT_EQ(info.m_dwNum25, 25u) << nth;
    }
    // With memory back, the same catalog gives the full text: an earlier failure affected only the
    // caller's copy, not what the catalog holds.
    CPackageInfo info = Lookup(catalog, 4);
    EXPECT_EQ(info.m_strText19.Text(), "args");
}

// A long list is walked from two places at once. Whatever its shape, the table holds what a
// plain decode of the list gives, and a list that does not decode leaves the table as it was.
TEST(PackageCatalog, LongListsGiveWhatTheirDecodeGives) {
    constexpr uint32_t kCount = 600;
    struct Built {
        std::vector<uint8_t> payload;
        std::vector<size_t> starts;  // where each record starts
    };
    // The `count` argument changes only the number written in front; kCount records always follow.
    // Text lengths vary with i, so records differ in size and a record's place can only be found
    // through `starts`, whose offsets include the 4-byte count.
    const auto build = [](bool ascending, uint32_t count) {
        Built built;
        fixtures::PutU32(built.payload, count);
        for (uint32_t i = 0; i < kCount; ++i) {
            uint32_t id = ascending ? i + 1 : kCount - i;
            Package p{id, "C:\\Games\\g" + std::to_string(id) + ".exe"};
            p.texts = {std::string(i % 37, 'u'), "-w", std::string(i % 5, 'a'), "2026"};
            built.starts.push_back(built.payload.size());
            auto record = fixtures::PackageRecord(p);
            built.payload.insert(built.payload.end(), record.begin(), record.end());
        }
        return built;
    };
    const auto claimTooMuch = [&build](size_t record) {
        Built built = build(true, kCount);
        // 0x7F goes into the highest byte of the length, so the text claims about 2 GiB, in
        // whichever record the caller picks.
        built.payload[built.starts[record] + 273] = 0x7F;  // the first variable text's length
        return built.payload;
    };
    // The count says 500, while the bytes hold 501 whole records and 100 bytes of another. This
    // still decodes, since nothing after the counted records is read.
    Built fewer = build(true, kCount - 100);
    fewer.payload.resize(fewer.starts[kCount - 99] + 100);  // then part of a record
    Built twice = build(true, kCount);
    Built cut = build(true, kCount);
    // Record 450 of 600 keeps only 200 bytes, less than the 309 any record needs, so the list
    // fails well into its second half.
    cut.payload.resize(cut.starts[kCount * 3 / 4] + 200);
    // The second half repeats an id of the first: the later record is the one kept.
    std::vector<uint8_t> repeated = build(true, kCount).payload;
    // A record begins with its 4-byte id. Record 450 had id 451 and now carries id 51, like record
    // 50, so 599 ids remain and id 51 must give the path ending in g451.exe.
    std::copy_n(&twice.payload[twice.starts[50]], 4, &repeated[twice.starts[450]]);

    const std::pair<const char*, std::vector<uint8_t>> cases[] = {
        {"ascending ids", build(true, kCount).payload},
        {"descending ids", build(false, kCount).payload},
        {"fewer counted than written", fewer.payload},
        {"an id in both halves", repeated},
        {"cut in the second half", cut.payload},
        {"a text too long in the first half", claimTooMuch(100)},
        {"a text too long in the second half", claimTooMuch(450)},
    };
    for (const auto& [name, payload] : cases) {
        // The expected table comes from decoding the list in one pass and storing by id, where a
        // later record overwrites an earlier one. If the decode fails the loop is skipped, and
        // `decodes` alone says what Adopt must return.
        std::map<uint32_t, std::string> expected;
        TVarLengthField<CPackageInfo, 0, 0> list;
        CReadPktStreamData stream(payload.data(), static_cast<uint32_t>(payload.size()));
        const bool decodes = list.Read(stream) == 0;
        for (uint32_t i = 0; decodes && i < list.GetCount(); ++i) {
            expected[list[i].m_dwId] = list[i].m_szExePath;
        }

        // The marker's id, 607, lies outside the ids 1 to 600 of the lists. If it is still there
        // the table was not replaced, and if it is missing from a walk the old table is gone.
        CPackageCatalog catalog;
        CDataFilePayload before;
        std::vector<uint8_t> marker = Catalog({{kCount + 7, "marker.exe"}}, 1);
        ASSERT_TRUE(before.CopyFrom(marker.data(), static_cast<uint32_t>(marker.size())));
        ASSERT_TRUE(catalog.Adopt(before));
        CDataFilePayload held;
        ASSERT_TRUE(held.CopyFrom(payload.data(), static_cast<uint32_t>(payload.size())));
        EXPECT_EQ(catalog.Adopt(held), decodes) << name;
        if (!decodes) {
            EXPECT_EQ(catalog.GetCount(), 1u) << name;
            EXPECT_STREQ(Lookup(catalog, kCount + 7).m_szExePath, "marker.exe") << name;
            continue;
        }
        std::map<uint32_t, std::string> heldIds;
        catalog.ForEach(
            [&heldIds](const CPackageInfo& info) { heldIds[info.m_dwId] = info.m_szExePath; });
        EXPECT_EQ(heldIds, expected) << name;
    }
}

}  // namespace
