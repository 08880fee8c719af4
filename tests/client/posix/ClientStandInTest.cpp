#include <gtest/gtest.h>

#include <filesystem>

#include "TempDir.h"
#include "client/CatalogFixtures.h"
#include "client/ClientData.h"
#include "client/ClientDiscovery.h"
#include "client/LabelMap.h"
#include "client/PackageCatalog.h"
#include "image/VersionFixtures.h"
#include "imagewriters/ElfVersionStamper.h"
#include "posix/ChildProcess.h"

// A real process stands in for the café client: a copy of sleep named like the client in
// another letter case, carrying a version, with its two data files beside it.
namespace {

namespace fs = std::filesystem;

TEST(ClientStandIn, IsFoundAndItsDataLoaded) {
    if (!fs::exists("/bin/sleep")) {
        GTEST_SKIP() << "/bin/sleep is missing";
    }
    TempDir dir;
    std::vector<uint8_t> stamped;
    ASSERT_EQ(StampElfVersion(TempDir::Read("/bin/sleep"), UsualBlock("7.1.0.5"), stamped),
              ElfStampStatus::kStamped);
    std::string exe = dir.Write("lUMORA.EXE", stamped);
    fs::permissions(exe, fs::perms::owner_all);
    fs::create_directories(dir.File("data"));
    fs::create_directories(dir.File("label"));
    dir.Write("data/PkgMenuList.dat",
              fixtures::WithTrailer(fixtures::Catalog({{7, "C:\\G\\Foo.exe"}}, 1)));
    dir.Write("label/LabelMenu", fixtures::WithTrailer(fixtures::LabelMenu({{5, "Shooters"}})));

    EXPECT_EQ(FindProcessExePath(kClientExeName), "");
    ChildProcess client({exe, "30"});
    EXPECT_EQ(FindProcessExePath(kClientExeName), exe);
    EXPECT_EQ(GetClientFolder(), fs::path(exe).parent_path().string());
    EXPECT_EQ(GetProductVersion(exe), "7.1.0.5");

    ASSERT_TRUE(LoadClientData());
    EXPECT_EQ(g_nClientMajorVersion, 7);
    EXPECT_EQ(g_PackageCatalog.GetCount(), 1u);
    EXPECT_EQ(g_mapLabelName.at(5), "Shooters");

    client.End();
    EXPECT_EQ(FindProcessExePath(kClientExeName), "");
    g_PackageCatalog.ClearAll();
    g_mapLabelName.clear();
    g_nClientMajorVersion = 0;
}

// Another user's program of the client's name, started first, is passed over, and so is our own
// one in a folder that anyone can write.
TEST(ClientStandIn, AnotherUsersClientOrOneInASharedFolderIsNotTaken) {
    if (geteuid() != 0 || !fs::exists("/bin/sleep")) {
        GTEST_SKIP() << "needs root to start a process of another user";
    }
    TempDir dir;
    for (const char* folder : {"other", "shared", "own"}) {
        fs::create_directories(dir.File(folder));
        dir.Write(std::string(folder) + "/Lumora.exe", TempDir::Read("/bin/sleep"));
        fs::permissions(dir.File(std::string(folder) + "/Lumora.exe"),
                        fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    }
    fs::permissions(dir.File("shared"), fs::perms::all | fs::perms::sticky_bit);
    ChildProcess other({dir.File("other/Lumora.exe"), "30"}, 65534);
    ChildProcess shared({dir.File("shared/Lumora.exe"), "30"});
    EXPECT_EQ(FindProcessExePath(kClientExeName), "");
    ChildProcess own({dir.File("own/Lumora.exe"), "30"});
    EXPECT_EQ(FindProcessExePath(kClientExeName), dir.File("own/Lumora.exe"));
}

}  // namespace
