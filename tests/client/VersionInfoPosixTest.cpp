#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "TempDir.h"
#include "image/VersionFixtures.h"
#include "imagewriters/ElfVersionStamper.h"
#include "os/VersionInfo.h"

// The Linux backend of the version seam, on real files: stamped programs still run, and files
// that are not regular are refused without being read.
namespace {

namespace fs = std::filesystem;

// Takes the same route as ReadAsModule, but through the os calls. A failed read needs no check of
// its own, as an empty block answers no query and so ends in nullopt.
std::optional<std::string> ProductVersionThroughSeam(const std::string& path) {
    std::vector<uint8_t> block = os::ReadFileVersionInfo(path);
    std::optional<std::vector<uint8_t>> pairs =
        os::QueryVersionValue(block, "\\VarFileInfo\\Translation");
    if (!pairs || !FirstTranslation(*pairs)) {
        return std::nullopt;
    }
    std::optional<std::vector<uint8_t>> text = os::QueryVersionValue(
        block,
        "\\StringFileInfo\\" + StringTableKey(*FirstTranslation(*pairs)) + "\\ProductVersion");
    if (!text) {
        return std::nullopt;
    }
    return TextUpToNul(*text);
}

std::string StampedCopyOf(const TempDir& dir, const std::string& program,
                          const std::string& version) {
    std::vector<uint8_t> stamped;
    // ASSERT_EQ cannot be used in a function that returns a value, so after a failed stamp the
    // steps below still run.
    EXPECT_EQ(StampElfVersion(TempDir::Read(program), UsualBlock(version), stamped),
              ElfStampStatus::kStamped);
    std::string path = dir.Write("stand-in", stamped);
    // Without the execute permission std::system could not start the copy.
    fs::permissions(path, fs::perms::owner_all);
    return path;
}

TEST(VersionInfoPosix, StampedProgramStillRunsAndCarriesItsVersion) {
    const std::string program = "/bin/true";
    if (!fs::exists(program)) {
        GTEST_SKIP() << program << " is missing";
    }
    TempDir dir;
    std::string path = StampedCopyOf(dir, program, "7.1.0.5");
    EXPECT_EQ(std::system(path.c_str()), 0);
    EXPECT_EQ(ProductVersionThroughSeam(path), "7.1.0.5");

    std::string again = StampedCopyOf(dir, path, "8.0.0.12");
    EXPECT_EQ(std::system(again.c_str()), 0);
    EXPECT_EQ(ProductVersionThroughSeam(again), "8.0.0.12");
    EXPECT_EQ(fs::file_size(again), TempDir::Read(path).size());
}

// binutils reads the stamped file without a complaint and lists the section.
TEST(VersionInfoPosix, ReadelfAcceptsTheStampedProgram) {
    if (std::system("command -v readelf >/dev/null 2>&1") != 0 || !fs::exists("/bin/true")) {
        GTEST_SKIP() << "readelf or /bin/true is missing";
    }
    TempDir dir;
    std::string path = StampedCopyOf(dir, "/bin/true", "7.1.0.5");
    std::string report = dir.File("readelf.txt");
    // Error output joins the report, so that the searches below also see warnings that leave the
    // exit status at 0.
    std::string command = "readelf -S -l -W '" + path + "' >'" + report + "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::vector<uint8_t> bytes = TempDir::Read(report);
    std::string text(bytes.begin(), bytes.end());
    EXPECT_NE(text.find("orvane_version"), std::string::npos) << text;
    EXPECT_EQ(text.find("Warning"), std::string::npos) << text;
    EXPECT_EQ(text.find("Error"), std::string::npos) << text;
}

TEST(VersionInfoPosix, PeFixtureThroughTheSeam) {
    std::string path = VersionFixturePath("version7-pe32plus.dll");
    if (!fs::exists(path)) {
        GTEST_SKIP() << "no PE fixtures: mingw-w64 was not found at build time";
    }
    EXPECT_EQ(ProductVersionThroughSeam(path), "7.1.0.5");
    std::vector<uint8_t> block = os::ReadFileVersionInfo(path);
    std::optional<std::vector<uint8_t>> root = os::QueryVersionValue(block, "\\");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->size(), 52u);
    // The fixture's translation is 0x0804 with 0x04B0, and a query for another table must not fall
    // back to it.
    EXPECT_FALSE(os::QueryVersionValue(block, "\\StringFileInfo\\040904e4\\ProductVersion"));
}

TEST(VersionInfoPosix, FilesWithoutABlockGiveNothing) {
    TempDir dir;
    std::string fifo = dir.File("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        const char* name;
        std::string path;
    };
    // Opening a FIFO for reading normally waits for a writer, and /dev/zero never ends, so a plain
    // read of either would not return. The text file starts with MZ like a PE file but has only
    // three bytes.
    const Case cases[] = {
        {"a missing file", dir.File("missing")},   {"a folder", dir.File("")},
        {"a FIFO without a writer", fifo},         {"a character device", "/dev/zero"},
        {"an empty file", dir.Write("empty", {})}, {"text", dir.Write("text", {'M', 'Z', 'x'})},
        {"an unstamped program", "/bin/true"},
    };
    for (const Case& c : cases) {
        auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(os::ReadFileVersionInfo(c.path).empty()) << c.name;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << c.name;
    }
    EXPECT_FALSE(os::QueryVersionValue({}, "\\"));
}

}  // namespace
