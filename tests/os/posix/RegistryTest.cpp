/*
 * Points ORVANE_REGISTRY_FILE at temporary files and checks what os::ReadMachineDword returns from
 * them. EnvScope restores the variable after each case, so the cases do not affect one another.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "TempDir.h"
#include "os/Registry.h"
#include "posix/EnvScope.h"

namespace {

const std::string kFile =
    "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Brellix]\r\n"
    "\"BarId\"=dword:00000007\r\n";

std::vector<uint8_t> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

TEST(Registry, ExportFileStandsInForTheRegistry) {
    TempDir dir;
    uint32_t value = 99;
    {
        // The inner scope ends before the variable is set below, so the two settings do not
        // overlap.
        EnvScope unset("ORVANE_REGISTRY_FILE", std::nullopt);
        EXPECT_FALSE(os::ReadMachineDword("SOFTWARE\\Brellix", "BarId", value));
    }
    EnvScope file("ORVANE_REGISTRY_FILE", dir.Write("machine.reg", Bytes(kFile)));
    EXPECT_TRUE(os::ReadMachineDword("SOFTWARE\\Brellix", "BarId", value));
    EXPECT_EQ(value, 7u);
    EXPECT_FALSE(os::ReadMachineDword("SOFTWARE\\Other", "BarId", value));
}

TEST(Registry, UnsuitableFilesGiveNoValue) {
    TempDir dir;
    // A value that the files do not contain, so the final check reveals a failed read that wrote
    // to its output.
    uint32_t value = 99;
    // Too large to be read whole, although the value stands at the start.
    std::string large = kFile + std::string(1024 * 1024, ';');
    // Opening a FIFO for reading normally blocks until a writer appears, and none does here, so a
    // reader that simply opened the path would hang.
    const std::string fifo = dir.File("fifo.reg");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path :
         {dir.Write("large.reg", Bytes(large)), fifo, dir.File("missing.reg"), dir.File("")}) {
        EnvScope file("ORVANE_REGISTRY_FILE", path);
        EXPECT_FALSE(os::ReadMachineDword("SOFTWARE\\Brellix", "BarId", value)) << path;
    }
    EXPECT_EQ(value, 99u);
}

}  // namespace
