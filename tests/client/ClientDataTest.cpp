/*
 * Follows the way from a process list to loaded client data: the running client's path is found,
 * its folder is cut from that path, and the catalog and label files below it are read into
 * globals. The order matters, as a missing client or catalog fails the load before the labels are
 * touched, while trouble with the labels only empties the label map. The fixture builds such a
 * folder in a temporary directory and empties the globals around its tests, since they outlive
 * each one.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "CatalogFixtures.h"
#include "client/ClientData.h"
#include "client/ClientDiscovery.h"
#include "client/LabelMap.h"
#include "client/PackageCatalog.h"
#include "fakes/FakeProcessSource.h"
#include "os/Path.h"

namespace {

using fixtures::Label;
using fixtures::LabelMenu;
using fixtures::WithTrailer;

TEST(ClientDiscovery, FirstProcessOfTheNameInAnyCaseDecides) {
    FakeProcessSource source;
    // The wanted name with something before or after it must not match.
    source.Add(10, "Lumora.exe.bak", "/x/Lumora.exe.bak");
    source.Add(11, "XLumora.exe", "/x/XLumora.exe");
    EXPECT_EQ(FindProcessExePath("Lumora.exe", source), "");
    source.Add(12, "LUMORA.EXE", "");  // first match, but its path cannot be had
    source.Add(13, "lumora.exe", "/y/lumora.exe");
    EXPECT_EQ(FindProcessExePath("Lumora.exe", source), "");
    // Index 2 is the entry without a path; once it is gone, the next match decides.
    source.processes.erase(source.processes.begin() + 2);
    EXPECT_EQ(FindProcessExePath("Lumora.exe", source), "/y/lumora.exe");
    source.listFails = true;
    EXPECT_EQ(FindProcessExePath("Lumora.exe", source), "");
}

// Unlike a match without a path, which ends the search, a match of another user or in a shared
// folder is passed over: 10 and 11 alone give nothing, and 12 is still found behind them.
TEST(ClientDiscovery, OnlyOurOwnUsersProcessInAPrivateFolderIsTaken) {
    const std::string sep(1, os::PathSeparator());
    const std::string shared = sep + "tmp" + sep + "Lumora.exe";
    const std::string own = sep + "cafe" + sep + "Lumora.exe";
    FakeProcessSource source;
    source.Add(10, "Lumora.exe", sep + "other" + sep + "Lumora.exe");
    source.otherUsers.insert(10);
    source.Add(11, "Lumora.exe", shared);
    source.sharedFolders.insert(shared);
    EXPECT_EQ(FindProcessExePath("Lumora.exe", source), "");
    source.Add(12, "Lumora.exe", own);
    EXPECT_EQ(FindProcessExePath("Lumora.exe", source), own);
    EXPECT_EQ(GetClientFolder(source), sep + "cafe");
}

TEST(ClientDiscovery, FolderIsThePathBeforeItsLastSeparator) {
    const std::string sep(1, os::PathSeparator());
    struct Case {
        std::string path;
        std::string folder;
    };
    // A path without a separator has no folder part, so a bare file name gives the same empty text
    // as an empty path.
    const Case cases[] = {
        {sep + "Cafe" + sep + "Client" + sep + "Lumora.exe", sep + "Cafe" + sep + "Client"},
        {"Lumora.exe", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        FakeProcessSource source;
        source.Add(1, "Lumora.exe", c.path);
        EXPECT_EQ(GetClientFolder(source), c.folder) << c.path;
    }
}

TEST(ClientDiscovery, MajorVersionIsTheFirstCharacter) {
    struct Case {
        const char* version;
        int32_t major;
    };
    // Only a leading 7 or 8 counts and the rest is ignored, so "70" gives 7, while "9.0", "10.0"
    // and a leading space give 0.
    for (const Case& c :
         {Case{"7.1.0.5", 7}, Case{"70", 7}, Case{"7, 0, 3, 1", 7}, Case{"8", 8},
          Case{"8.0.0.12", 8}, Case{"9.0", 0}, Case{"10.0", 0}, Case{" 7.1", 0}, Case{"", 0}}) {
        EXPECT_EQ(MajorVersionOf(c.version), c.major) << c.version;
    }
}

// A client folder on disk with its two data files, and a fake process list that shows the
// client running from it.
class ClientDataTest : public ::testing::Test {
protected:
    // The loader writes to globals, so what an earlier test left there has to go first.
    void SetUp() override {
        g_PackageCatalog.ClearAll();
        g_mapLabelName.clear();
        g_nClientMajorVersion = 0;
        std::filesystem::create_directories(dir.File("data"));
        std::filesystem::create_directories(dir.File("label"));
        // Only the path is made up and no executable is written there; the loader needs its folder
        // part, and the version lookup finds nothing.
        source.Add(100, "LUMORA.EXE", dir.File("Lumora.exe"));
    }
    void TearDown() override {
        g_PackageCatalog.ClearAll();
        g_mapLabelName.clear();
    }

    void WriteCatalog(const std::vector<uint8_t>& file) {
        dir.Write(os::NativePath("data\\PkgMenuList.dat"), file);
    }
    void WriteLabels(const std::vector<uint8_t>& file) {
        dir.Write(os::NativePath("label\\LabelMenu"), file);
    }

    TempDir dir;
    FakeProcessSource source;
};

TEST_F(ClientDataTest, LoadsCatalogAndLabelsFirstNameOfAnIdStays) {
    WriteCatalog(WithTrailer(fixtures::Catalog({{7, "C:\\g\\Foo.exe"}}, 1)));
    // The command value differs from the helper's default, and the load must succeed all the same.
    WriteLabels(WithTrailer(LabelMenu(
        {{5, std::string("X\0", 2)}, {9, "Y"}, {5, "Z"}, {0xFFFFFFFF, "minus one"}, {3, ""}}, true,
        0x12345678)));
    ASSERT_TRUE(LoadClientData(source));
    EXPECT_EQ(g_PackageCatalog.GetCount(), 1u);
    // Id 5 keeps X over the later Z, the stored zero after X is cut off, and 0xFFFFFFFF becomes -1
    // because the keys are signed.
    std::map<int32_t, CString> expected = {{5, "X"}, {9, "Y"}, {-1, "minus one"}, {3, ""}};
    EXPECT_EQ(g_mapLabelName, expected);
    EXPECT_EQ(g_nClientMajorVersion, 0);  // the fake path has no version resource
}

TEST_F(ClientDataTest, LabelProblemsNeverChangeTheResult) {
    WriteCatalog(WithTrailer(fixtures::Catalog({{7, "Foo.exe"}}, 1)));
    auto noExtra = LabelMenu({{1, "A"}, {2, "B"}}, false);
    auto badType = LabelMenu({{1, "A"}});
    // The payload ends with the 7-byte attribute and the 4-byte extra word, so the byte 11 from
    // the end is the attribute's first.
    badType[badType.size() - 4 - 7] = 5;  // the attribute's type
    // Two menus that fail to decode, a file too short for a trailer, and a valid menu without
    // labels.
    const std::vector<uint8_t> files[] = {
        WithTrailer(noExtra), WithTrailer(badType), {1, 2, 3}, WithTrailer(LabelMenu({}))};
    for (const auto& file : files) {
        // Refilled in each round, so that an empty map afterwards proves that the loader cleared
        // it.
        g_mapLabelName = {{99, "old"}};
        WriteLabels(file);
        EXPECT_TRUE(LoadClientData(source));
        EXPECT_TRUE(g_mapLabelName.empty());
    }
    std::filesystem::remove(dir.File(os::NativePath("label\\LabelMenu")));
    g_mapLabelName = {{99, "old"}};
    EXPECT_TRUE(LoadClientData(source));
    EXPECT_TRUE(g_mapLabelName.empty());
}

TEST_F(ClientDataTest, NoClientOrNoCatalogStopsBeforeTheLabels) {
    WriteLabels(WithTrailer(LabelMenu({{1, "A"}})));
    // This entry shows whether the label step ran, because that step would have removed it.
    g_mapLabelName = {{99, "old"}};
    EXPECT_FALSE(LoadClientData(source));  // no catalog file
    EXPECT_EQ(g_mapLabelName.size(), 1u);

    WriteCatalog(WithTrailer(fixtures::Catalog({{7, "Foo.exe"}}, 1)));
    // With no client running, even the valid catalog now on disk must stay unread.
    FakeProcessSource nobody;
    EXPECT_FALSE(LoadClientData(nobody));
    EXPECT_EQ(g_PackageCatalog.GetCount(), 0u);
    EXPECT_EQ(g_mapLabelName.size(), 1u);
}

// A client folder whose name ends in a double-byte character with the trail byte 0x5C, and a
// label name like it: the folder is cut at the real separator and the name kept byte for byte.
TEST_F(ClientDataTest, DoubleByteNamesWithBackslashTrailBytes) {
    // Where the backslash is the separator, 0x95 must be a lead byte of the system code page, or
    // the two bytes of the name would count as a character and a separator.
    if (os::PathSeparator() == '\\' && !CCodePage::System().IsLeadByte(0x95)) {
        GTEST_SKIP() << "the system code page is not 936";
    }
    const std::string name = "\x95\\";
    const std::string folder = dir.File(name);
    std::filesystem::create_directories(folder + os::NativePath("\\data"));
    std::filesystem::create_directories(folder + os::NativePath("\\label"));
    dir.Write(name + os::NativePath("\\data\\PkgMenuList.dat"),
              WithTrailer(fixtures::Catalog({{7, "C:\\\x95\\\\Foo.exe"}}, 1)));
    dir.Write(name + os::NativePath("\\label\\LabelMenu"),
              WithTrailer(LabelMenu({{5, "\xD3\x5C\xCF\xB7"}})));
    FakeProcessSource client;
    client.Add(100, "Lumora.exe", folder + os::NativePath("\\Lumora.exe"));
    EXPECT_EQ(GetClientFolder(client), folder);
    ASSERT_TRUE(LoadClientData(client));
    EXPECT_EQ(g_PackageCatalog.GetCount(), 1u);
    EXPECT_EQ(g_mapLabelName, (std::map<int32_t, CString>{{5, "\xD3\x5C\xCF\xB7"}}));
}

}  // namespace
