/*
 * Tests the loading of the configuration from a list of candidate paths, with temporary folders in
 * place of the drives. ReadCfgFile picks the file and returns its text, cut at a zero byte or the
 * size limit, and can report what became of each path. Load uses the same paths and fills the
 * broadcast port and the server list, which holds configured servers and built-in defaults side by
 * side, each with its own position. The tests write files through Drives, load them and compare
 * the public members.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BasePlatform/Trace.h"
#include "config/ConfigFixtures.h"
#include "config/DNCfg.h"

namespace {

using namespace std::string_literals;
using fixtures::Defaults;
using fixtures::Drives;
using fixtures::Upper;

TEST(DNCfg, FirstDriveThatHasTheFileIsRead) {
    Drives drives;
    EXPECT_EQ(CDNCfg::ReadCfgFile(drives.CfgPaths()), "");
    // E is written before D, so the result shows that the order of the paths decides, not the age
    // of the files.
    drives.Write(2, "on E");
    drives.Write(1, "on D");
    EXPECT_EQ(CDNCfg::ReadCfgFile(drives.CfgPaths()), "on D");
    drives.Write(0, "on C");
    EXPECT_EQ(CDNCfg::ReadCfgFile(drives.CfgPaths()), "on C");
    // The text ends at the file's first zero byte; an empty file is read as empty.
    drives.Write(0, "C\0rest"s);
    EXPECT_EQ(CDNCfg::ReadCfgFile(drives.CfgPaths()), "C");
    // D still holds text at this point: an empty file on C is used as it is, with no fallback to
    // the next drive.
    drives.Write(0, "");
    EXPECT_EQ(CDNCfg::ReadCfgFile(drives.CfgPaths()), "");
}

TEST(DNCfg, FolderInPlaceOfTheFileIsPassedOver) {
    Drives drives;
    // A folder of the file's name exists but can't be read as a file, so it's reported as not
    // opened, with an error code, rather than as missing.
    std::filesystem::create_directory(drives.CfgPath(0));
    drives.Write(1, "on D");
    std::vector<CfgPlace> places;
    EXPECT_EQ(CDNCfg::ReadCfgFile(drives.CfgPaths(), &places), "on D");
    ASSERT_EQ(places.size(), 3u);
    EXPECT_EQ(places[0].state, CfgPlace::State::kNotOpened);
    EXPECT_NE(places[0].error, 0);
    EXPECT_EQ(places[1].state, CfgPlace::State::kUsed);
    EXPECT_EQ(places[1].bytes, 4u);
    EXPECT_EQ(places[2].state, CfgPlace::State::kNotConsulted);
    std::filesystem::remove(drives.CfgPath(0));
    // The same vector is passed again, and its first entry must now describe this call, not the
    // one before.
    CDNCfg::ReadCfgFile(drives.CfgPaths(), &places);
    EXPECT_EQ(places[0].state, CfgPlace::State::kMissing);
}

// The port is kept as written, but the trace says the one the agent uses and why.
TEST(DNCfg, TraceSaysThePortThatIsUsed) {
    // Static, so that the sink lambda can use it without a capture. It also outlives the test,
    // which is why it is cleared before use.
    static std::vector<std::string> lines;
    lines.clear();
    CTrace::SetSink([](const char* line) { lines.emplace_back(line); });
    Drives drives;
    drives.Write(0, "[OrvaneDetect]\r\nBroadcastPort=99999\r\n");
    CDNCfg cfg;
    cfg.Load(drives.CfgPaths());
    // Taken off before the checks, so that nothing traced later is added to the lines.
    CTrace::SetSink(nullptr);
    EXPECT_EQ(cfg.m_nBroadcastPort, 99999);
    auto traced = [&](const std::string& text) {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find(text) != std::string::npos;
        });
    };
    // The port used is the low 16 bits of the one written: 99999 - 65536 = 34463.
    EXPECT_TRUE(traced("broadcast port 34463")) << ::testing::PrintToString(lines);
    EXPECT_TRUE(
        traced("config warning: BroadcastPort=99999 is out of the range 1 to 65535: port "
               "34463 is used"));
}

TEST(DNCfg, OnlyTheFirstMebibyteIsRead) {
    Drives drives;
    const std::string head = "[OrvaneDetect]\r\nBroadcastPort=7000";
    // The spaces alone are as long as the limit, so the cut falls among them: the port is complete
    // and the server line lies wholly beyond it. The spaces left after 7000 don't disturb the
    // number.
    drives.Write(0, head + std::string(kMaxCfgFileBytes, ' ') + "\r\nReportSvr=late:1\r\n");
    CDNCfg cfg;
    cfg.Load(drives.CfgPaths());
    EXPECT_EQ(cfg.m_strContent.size(), kMaxCfgFileBytes);
    EXPECT_EQ(cfg.m_nBroadcastPort, 7000);
    EXPECT_TRUE(cfg.m_mapSvrList.at(kReportSvrKey).m_vecCfgSvr.empty());
}

// A file of hundreds of megabytes costs no more memory than the limit: only the limit is read.
TEST(DNCfg, HugeFileIsReadOnlyUpToTheLimit) {
    Drives drives;
    const std::string path = drives.CfgPath(0);
    {
        // The inner scope closes the stream, so its bytes are in the file before the file is
        // resized.
        std::ofstream out(path, std::ios::binary);
        out << "[OrvaneDetect]\r\nBroadcastPort=7000\r\nReportSvr=a:1\r\n"
            << std::string(kMaxCfgFileBytes, 'x');
    }
    // The rest of the file is a hole: quick to make, and read as zero bytes if it were read.
    std::filesystem::resize_file(path, uint64_t{600} << 20);
    CString text = CDNCfg::ReadCfgFile(drives.CfgPaths());
    EXPECT_EQ(text.size(), kMaxCfgFileBytes);
    // The capacity shows that no larger buffer was kept, which the size alone would hide.
    EXPECT_LE(text.capacity(), kMaxCfgFileBytes);
    CDNCfg cfg;
    cfg.Load(drives.CfgPaths());
    EXPECT_EQ(cfg.m_nBroadcastPort, 7000);
    EXPECT_EQ(cfg.m_mapSvrList.at(kReportSvrKey).m_vecCfgSvr, (std::vector<SvrAddr>{{"a", 1}}));
    std::filesystem::remove(path);
}

TEST(DNCfg, NoFileLeavesTheDefaults) {
    Drives drives;
    CDNCfg cfg;
    // Having no file at all is not a failure: Load returns true and the defaults stand.
    EXPECT_TRUE(cfg.Load(drives.CfgPaths()));
    EXPECT_EQ(cfg.m_strContent, "");
    EXPECT_EQ(cfg.m_nBroadcastPort, 18181);
    ASSERT_EQ(cfg.m_mapSvrList.size(), 1u);
    const CSvrAddrList& list = cfg.m_mapSvrList.at("ReportSvr=");
    EXPECT_TRUE(list.m_vecCfgSvr.empty());
    // The position is -1 while there are no configured servers, whereas the defaults start at 0.
    EXPECT_EQ(list.m_nCfgIndex, -1);
    EXPECT_EQ(list.m_vecDefSvr, Defaults());
    EXPECT_EQ(list.m_nDefIndex, 0);
}

TEST(DNCfg, LoadTakesBothSettings) {
    const std::string first = Defaults()[0].m_strHost;
    struct Case {
        const char* name;
        std::string file;
        int32_t port;
        std::vector<SvrAddr> configured;
        std::vector<SvrAddr> defaults;
    };
    // An empty port keeps the default 18181, but letters are read as a number and give 0. A server
    // without a port gets port 0, and the empty pieces of ";;" give no server. A default that is
    // also configured, in whatever letter case, is dropped from the defaults; the expected
    // remainder, the second entry alone, holds only while the built-in table has exactly two.
    const Case cases[] = {
        {"both",
         "[OrvaneDetect]\r\nReportSvr=a:1;b\r\nBroadcastPort=7000\r\n",
         7000,
         {{"a", 1}, {"b", 0}},
         Defaults()},
        {"port only in another section",
         "[Other]\r\nBroadcastPort=7000\r\n[OrvaneDetect]\r\nReportSvr=a:1\r\n",
         18181,
         {{"a", 1}},
         Defaults()},
        {"port with a space before",
         "[OrvaneDetect]\r\nBroadcastPort= 7000\r\n",
         7000,
         {},
         Defaults()},
        {"port with a space after",
         "[OrvaneDetect]\r\nBroadcastPort=7000 \r\n",
         7000,
         {},
         Defaults()},
        {"port of letters", "[OrvaneDetect]\r\nBroadcastPort=abc\r\n", 0, {}, Defaults()},
        {"empty port", "[OrvaneDetect]\r\nBroadcastPort=\r\n", 18181, {}, Defaults()},
        {"port -1 is kept as written", "[OrvaneDetect]\r\nBroadcastPort=-1", -1, {}, Defaults()},
        {"'[' in the server list ends the section",
         "[OrvaneDetect]\r\nReportSvr=a:1[b\r\nBroadcastPort=7000\r\n",
         18181,
         {{"a", 1}},
         Defaults()},
        {"servers only", "[OrvaneDetect]\r\nReportSvr=;;\r\n", 18181, {}, Defaults()},
        {"a default configured in other letter case",
         "[OrvaneDetect]\r\nReportSvr=" + Upper(first) + ":9\r\n",
         18181,
         {{Upper(first), 9}},
         {Defaults()[1]}},
        {"a zero byte ends the file",
         "[OrvaneDetect]\r\nBroadcastPort=7000\0\r\nReportSvr=a:1\r\n"s,
         7000,
         {},
         Defaults()},
    };
    for (const Case& c : cases) {
        // New folders and a new object for each case, so nothing carries over from the one before.
        Drives drives;
        drives.Write(0, c.file);
        CDNCfg cfg;
        EXPECT_TRUE(cfg.Load(drives.CfgPaths()));
        // c_str() cuts the expected text at its first zero byte, just as the loaded content is
        // cut.
        EXPECT_EQ(cfg.m_strContent, c.file.c_str()) << c.name;
        EXPECT_EQ(cfg.m_nBroadcastPort, c.port) << c.name;
        ASSERT_EQ(cfg.m_mapSvrList.count(kReportSvrKey), 1u) << c.name;
        const CSvrAddrList& list = cfg.m_mapSvrList.at(kReportSvrKey);
        EXPECT_EQ(list.m_vecCfgSvr, c.configured) << c.name;
        EXPECT_EQ(list.m_nCfgIndex, c.configured.empty() ? -1 : 0) << c.name;
        EXPECT_EQ(list.m_vecDefSvr, c.defaults) << c.name;
        EXPECT_EQ(list.m_nDefIndex, 0) << c.name;
    }
}

}  // namespace
