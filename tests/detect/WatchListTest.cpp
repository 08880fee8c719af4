#include <gtest/gtest.h>

#include <cstring>

#include "AllocSweep.h"
#include "client/PackageCatalog.h"
#include "detect/OrvaneDetect.h"
#include "fakes/FakeDetectorPorts.h"

// The rebuild of the watched table: the effect-menu list joined with the package catalog.
namespace {

TEST(WatchList, JoinsTheListWithTheCatalog) {
    FakeClientData client;
    client.AddPackage(1, "D:\\Games\\Foo\\Foo.exe");
    client.AddPackage(2, "E:\\Other\\Foo.exe");  // same name: the first in list order wins
    client.AddPackage(3, "Bar.exe");
    client.AddPackage(4, "C:\\Hidden\\Hidden.exe", CPackageInfo::kFlagNotWatched);
    client.AddPackage(6, "C:\\Games\\");
    const std::vector<EffectMenuItem> items = {EffectMenuItem{1, 10, 20, {}, {1, 4, 99}},
                                               EffectMenuItem{2, 11, 21, {}, {2, 3, 1, 6}}};
    CWatchMap watched = {{"Old.exe", WatchEntry{}}};
    EXPECT_EQ(COrvaneDetect::BuildWatchList(items, client, watched), 3u);
    CWatchMap expected = {
        {"Foo.exe", {0, 1, 10, 20, 0}}, {"Bar.exe", {0, 3, 11, 21, 0}}, {"", {0, 6, 11, 21, 0}}};
    EXPECT_EQ(watched, expected);
}

// In code page 936 the byte 0x5C ('\\') is also the trail byte of many characters: such a
// character in a folder or file name is no separator.
TEST(WatchList, NameIsCutOnlyAtARealBackslash) {
    if (!CCodePage::System().IsLeadByte(0x95)) {
        GTEST_SKIP() << "the system code page is not 936";
    }
    FakeClientData client;
    const char* paths[] = {"D:\\\x95\\Game\\\x95\\.exe", "\x95\\Bar.exe", "E:\\\x95\\\\Baz.exe"};
    for (uint32_t i = 0; i < 3; ++i) {
        client.AddPackage(i + 1, paths[i]);
    }
    CWatchMap watched;
    EXPECT_EQ(
        COrvaneDetect::BuildWatchList({EffectMenuItem{1, 10, 20, {}, {1, 2, 3}}}, client, watched),
        3u);
    EXPECT_EQ(watched.count("\x95\\.exe"), 1u);
    EXPECT_EQ(watched.count("\x95\\Bar.exe"), 1u);
    EXPECT_EQ(watched.count("Baz.exe"), 1u);
}

CPackageInfo Package(uint32_t id, const char* exePath, uint8_t flag = 0) {
    CPackageInfo info;
    info.m_dwId = id;
    std::strncpy(info.m_szExePath, exePath, sizeof info.m_szExePath - 1);
    info.m_byFlag = flag;
    info.m_strText17.SetText("kept with the record");
    return info;
}

// On the module's own catalog, whose lookups copy whole records: every allocation of the
// rebuild failed in turn.
TEST(WatchList, RebuildGivesTheSameTableWhateverAllocationFails) {
    TVarLengthField<CPackageInfo, 0, 0> records;
    ASSERT_TRUE(records.Resize(4));
    records[0] = Package(1, "D:\\Games\\Foo\\Foo.exe");
    records[1] = Package(2, "E:\\Other\\Foo.exe");
    records[2] = Package(3, "Bar.exe");
    records[3] = Package(4, "C:\\Hidden\\Hidden.exe", CPackageInfo::kFlagNotWatched);
    g_PackageCatalog.ReplaceAll(records);
    CSystemClientData client;
    const std::vector<EffectMenuItem> items = {EffectMenuItem{1, 10, 20, {}, {1, 4, 99}},
                                               EffectMenuItem{2, 11, 21, {}, {2, 3, 1}}};
    const CWatchMap expected = {{"Foo.exe", {0, 1, 10, 20, 0}}, {"Bar.exe", {0, 3, 11, 21, 0}}};
    CWatchMap watched;
    int points = SweepAllocationFailures(
        [&] {
            watched = {{"Stale.exe", WatchEntry{}}};
        },
        [&] { return COrvaneDetect::BuildWatchList(items, client, watched); },
        [&](uint32_t count, bool) {
            // Only a record's variable texts can go missing in a failed copy, and the rebuild
            // reads none of them.
            EXPECT_EQ(count, 2u);
            EXPECT_EQ(watched, expected);
            // The catalog's own records are untouched.
            EXPECT_EQ(g_PackageCatalog.GetCount(), 4u);
            g_PackageCatalog.ForEach([](const CPackageInfo& info) {
                EXPECT_EQ(info.m_strText17.Text(), "kept with the record") << info.m_dwId;
            });
        });
    g_PackageCatalog.ClearAll();
    EXPECT_GT(points, 0);
    RecordProperty("allocation_points", points);
}

}  // namespace
