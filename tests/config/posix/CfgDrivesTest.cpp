/*
 * Checks where CDNCfg looks for its configuration file and which file it settles on. Three
 * environment variables supply the drive roots, CfgFilePaths turns them into an ordered list of
 * paths, and Load takes the settings from the first file that opens, even if reading it then
 * fails.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "config/ConfigFixtures.h"
#include "config/DNCfg.h"
#include "posix/EnvScope.h"

namespace {

using fixtures::Drives;

TEST(CfgDrives, VariablesNameTheDrives) {
    struct Case {
        std::optional<std::string> c, d, e;
        std::vector<std::string> paths;
    };
    const std::string tail = "/HalvyClient/data/pvoDNcfg.ini";
    // Trailing slashes are dropped, so "/c//" gives "/c" and "/" gives the bare tail. With nothing
    // set the bare tail is listed once, not three times, and an unset D beside a named C and E
    // adds no path.
    const Case cases[] = {
        {"/c", "/d", "/e", {"/c" + tail, "/d" + tail, "/e" + tail}},
        {std::nullopt, std::nullopt, std::nullopt, {tail}},
        {"", "", "/e/", {tail, "/e" + tail}},
        {"/c//", std::nullopt, "/e", {"/c" + tail, "/e" + tail}},
        {"/", "relative", std::nullopt, {tail, "relative" + tail}},
    };
    for (const Case& c : cases) {
        EnvScope driveC("ORVANE_DRIVE_C", c.c);
        EnvScope driveD("ORVANE_DRIVE_D", c.d);
        EnvScope driveE("ORVANE_DRIVE_E", c.e);
        EXPECT_EQ(CDNCfg::CfgFilePaths(), c.paths) << c.c.value_or("(unset)");
    }
}

TEST(CfgDrives, LoadLooksOnTheDrivesOfTheVariables) {
    Drives drives;
    // Drive C has no file, so the search moves on to D and must stop there: 7002 from E would mean
    // the order was lost.
    drives.Write(1, "[OrvaneDetect]\r\nBroadcastPort=7001\r\n");
    drives.Write(2, "[OrvaneDetect]\r\nBroadcastPort=7002\r\n");
    EnvScope driveC("ORVANE_DRIVE_C", drives.Root(0));
    EnvScope driveD("ORVANE_DRIVE_D", drives.Root(1));
    EnvScope driveE("ORVANE_DRIVE_E", drives.Root(2));
    CDNCfg cfg;
    cfg.Load();
    EXPECT_EQ(cfg.m_nBroadcastPort, 7001);
}

// A file that opens but whose read fails: /proc/self/mem reads nothing at offset 0.
TEST(CfgDrives, FileThatOpensButCannotBeReadEndsTheSearch) {
    Drives drives;
    std::filesystem::create_symlink("/proc/self/mem", drives.CfgPath(0));
    drives.Write(1, "[OrvaneDetect]\r\nBroadcastPort=7001\r\n");
    CDNCfg cfg;
    cfg.Load(drives.CfgPaths());
    EXPECT_EQ(cfg.m_strContent, "");
    // Had the search gone on to D, the port would be 7001.
    EXPECT_EQ(cfg.m_nBroadcastPort, 18181);
}

// A FIFO would block a plain open until a writer came.
TEST(CfgDrives, FifoIsPassedOverWithoutWaiting) {
    Drives drives;
    // Without the FIFO the file on D would be read anyway and the test would prove nothing, hence
    // the assert.
    ASSERT_EQ(mkfifo(drives.CfgPath(0).c_str(), 0600), 0);
    drives.Write(1, "on D");
    EXPECT_EQ(CDNCfg::ReadCfgFile(drives.CfgPaths()), "on D");
}

}  // namespace
