#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "AllocSweep.h"
#include "TraceCapture.h"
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
    MissingPackageIds missing;
    EXPECT_EQ(COrvaneDetect::BuildWatchList(items, client, watched, &missing), 3u);
    CWatchMap expected = {
        {"Foo.exe", {0, 1, 10, 20, 0}}, {"Bar.exe", {0, 3, 11, 21, 0}}, {"", {0, 6, 11, 21, 0}}};
    EXPECT_EQ(watched, expected);
    // Only the id the catalog lacks: one it holds but does not watch is no mistake of the list.
    EXPECT_EQ(missing.count, 1u);
    EXPECT_EQ(missing.first[0], 99u);
}

std::string TracedLine(void (*trace)()) {
    TraceCapture capture;
    trace();
    std::vector<std::string> lines = capture.Take();
    return lines.empty() ? "" : lines.front().substr(std::strlen("[OrvaneDetect] "));
}

// A list may hold thousands of ids and a café hundreds of games: the lines name the first few
// and count the rest.
TEST(WatchList, TraceNamesTheFirstAndCountsTheRest) {
    static CWatchMap watched;
    static MissingPackageIds missing;
    struct Case {
        const char* name;
        void (*setUp)();
        void (*trace)();
        std::string line;
    };
    auto names = [] { TraceWatchedNames(watched); };
    auto ids = [] { TraceMissingPackageIds(missing); };
    auto manyNames = [] {
        watched.clear();
        for (int i = 0; i < 40; ++i) {
            watched[(i < 10 ? "G0" : "G") + std::to_string(i) + ".exe"] = WatchEntry{};
        }
    };
    std::string first32;
    for (int i = 0; i < 32; ++i) {
        first32 += (i == 0 ? " G0" : i < 10 ? ", G0" : ", G") + std::to_string(i) + ".exe";
    }
    const Case cases[] = {
        {"no names", [] { watched.clear(); }, names, ""},
        {"two names",
         [] {
             watched = {{"Foo.exe", {}}, {"Bar.exe", {}}};
         },
         names, "watching: Bar.exe, Foo.exe"},
        {"forty names", manyNames, names, "watching:" + first32 + " and 8 more"},
        {"no id missing", [] { missing = {}; }, ids, ""},
        {"one id",
         [] {
             missing = {};
             missing.Add(7);
         },
         ids, "not in the catalog: 1 package id of the list: 7"},
        {"5,000 ids",
         [] {
             missing = {};
             for (uint32_t id = 1; id <= 5000; ++id) {
                 missing.Add(id);
             }
         },
         ids,
         "not in the catalog: 5000 package ids of the list: 1, 2, 3, 4, 5, 6, 7, 8 and 4992 more"},
    };
    for (const Case& c : cases) {
        c.setUp();
        EXPECT_EQ(TracedLine(c.trace), c.line) << c.name;
    }
}

// Names as long as a path can be do not fit 32 to a line: as many as fit whole are named, the
// rest counted, and no name is cut.
TEST(WatchList, LongNamesAreNamedWholeOrCounted) {
    static CWatchMap watched;
    for (char letter = 'A'; letter < 'A' + 10; ++letter) {
        watched[std::string(250, letter) + ".exe"] = WatchEntry{};
    }
    std::string line = TracedLine([] { TraceWatchedNames(watched); });
    size_t named = static_cast<size_t>(std::count(line.begin(), line.end(), ',')) + 1;
    EXPECT_LT(named, 10u);
    EXPECT_GT(named, 1u);
    EXPECT_NE(line.find(" and " + std::to_string(10 - named) + " more"), std::string::npos) << line;
    EXPECT_EQ(line.find(".exe and"), line.rfind(".exe")) << "a name was cut";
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
