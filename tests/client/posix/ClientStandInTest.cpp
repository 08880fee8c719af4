#include <gtest/gtest.h>

#include <filesystem>

#include "TempDir.h"
#include "client/CatalogFixtures.h"
#include "client/ClientData.h"
#include "client/ClientDiscovery.h"
#include "client/ElfVersionStamper.h"
#include "client/LabelMap.h"
#include "client/PackageCatalog.h"
#include "client/VersionFixtures.h"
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

}  // namespace
