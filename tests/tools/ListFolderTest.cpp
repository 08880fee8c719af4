#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "ListFolder.h"
#include "TempDir.h"
#include "TestBytes.h"
#include "ToolError.h"

namespace {

const std::string kZeroStamp(32, '0');

// The 36-byte answer of a list with no entries, a zero stamp and the given minimum run.
std::vector<uint8_t> EmptyListAnswer(const char* minRunHex) {
    return Hex(std::string("00 00 00 00 00 00 00 10 00 00 00 24 00 00 00 00") + minRunHex +
               kZeroStamp);
}

class ListFolderTest : public ::testing::Test {
protected:
    void Write(const std::string& name, const std::string& text) {
        dir.Write(name, std::vector<uint8_t>(text.begin(), text.end()));
    }
    // Log lines that mention `name`.
    int LinesAbout(const std::string& name) const {
        int n = 0;
        for (const std::string& line : log) {
            n += line.find(name) != std::string::npos;
        }
        return n;
    }

    TempDir dir;
    std::vector<std::string> log;
    ListFolder folder{dir.File(""), [this](const std::string& line) { log.push_back(line); }};
};

TEST_F(ListFolderTest, BarIdFileFirstThenDefaultThenNothing) {
    Write("1001.json", R"({"cmd": 16, "minRunSeconds": 1})");
    EXPECT_TRUE(folder.For(5).file.empty());
    EXPECT_FALSE(folder.For(5).answer);

    Write("default.json", R"({"minRunSeconds": 2})");
    Write("01001.json", R"({"minRunSeconds": 3})");
    ListFolder::Choice own = folder.For(1001);
    EXPECT_EQ(own.file, "1001.json");
    EXPECT_EQ(own.answer, EmptyListAnswer("00 00 00 01"));
    ListFolder::Choice other = folder.For(5);
    EXPECT_EQ(other.file, "default.json");
    EXPECT_EQ(other.answer, EmptyListAnswer("00 00 00 02"));
    // The file name is the BarId as decimal text, so a leading zero names no café.
    EXPECT_EQ(folder.For(1001).answer, EmptyListAnswer("00 00 00 01"));
}

TEST_F(ListFolderTest, AnswerHeadCarriesItsEncodedLengthWhateverTheFileSays) {
    Write("7.json", R"({"cmd": 16, "length": 1, "reserved": 0, "minRunSeconds": 300,
        "entries": [{"entryId": 9, "labelId": 1, "classId": 2, "pkgIds": [7, 256]}]})");
    std::vector<uint8_t> expected = Hex(
        "00 00 00 00 00 00 00 10 00 00 00 4C 00 00 00 01 00 00 01 2C" + kZeroStamp +
        "00 00 00 09 00 00 00 01 00 00 00 02" + kZeroStamp + "00 00 00 02 00 00 00 07 00 00 01 00");
    EXPECT_EQ(folder.For(7).answer, expected);
}

TEST_F(ListFolderTest, AnEditCountsFromTheNextLookUp) {
    // Same size, written at once: a cache keyed on size and time would miss this.
    Write("default.json", R"({"minRunSeconds": 1})");
    EXPECT_EQ(folder.For(1).answer, EmptyListAnswer("00 00 00 01"));
    Write("default.json", R"({"minRunSeconds": 2})");
    EXPECT_EQ(folder.For(1).answer, EmptyListAnswer("00 00 00 02"));
    EXPECT_EQ(LinesAbout("default.json: loaded"), 2);
}

// A file read well after its last change is then gone by its stamp. Each case makes a change that
// keeps the size and the modification time, which a cache keyed on those two would miss.
TEST_F(ListFolderTest, AChangeThatKeepsSizeAndModificationTimeIsStillSeen) {
    namespace fs = std::filesystem;
    // No settling time: the file counts as settled as soon as it is read.
    ListFolder settled(
        dir.File(""), [](const std::string&) {}, 0);
    const std::string path = dir.File("default.json");
    const std::pair<const char*, std::function<void(const std::string&)>> cases[] = {
        {"written in place, the time put back",
         [&](const std::string& text) {
             fs::file_time_type modified = fs::last_write_time(path);
             Write("default.json", text);
             fs::last_write_time(path, modified);
         }},
        {"another file with the same time renamed over it",
         [&](const std::string& text) {
             Write("new.tmp", text);
             fs::last_write_time(dir.File("new.tmp"), fs::last_write_time(path));
             fs::rename(dir.File("new.tmp"), path);
         }},
    };
    char minRun = '1';
    Write("default.json", R"({"minRunSeconds": 1})");
    ASSERT_EQ(settled.For(1).answer, EmptyListAnswer("00 00 00 01"));
    for (const auto& [what, change] : cases) {
        ++minRun;
        struct stat before {};
        ASSERT_EQ(stat(path.c_str(), &before), 0);
        // Changes within one tick of the file clock can carry the same change time; the server
        // reads such recent files again anyway (the settling time, zero here), so the case is
        // made on a later tick.
        struct stat after {};
        do {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            change(std::string(R"({"minRunSeconds": )") + minRun + "}");
            ASSERT_EQ(stat(path.c_str(), &after), 0);
        } while (after.st_ctim.tv_sec == before.st_ctim.tv_sec &&
                 after.st_ctim.tv_nsec == before.st_ctim.tv_nsec);
        ASSERT_EQ(after.st_size, before.st_size) << what;
        ASSERT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec) << what;
        std::string expected = "00 00 00 0" + std::string(1, minRun);
        EXPECT_EQ(settled.For(1).answer, EmptyListAnswer(expected.c_str())) << what;
    }
}

TEST_F(ListFolderTest, BrokenFileKeepsItsLastGoodVersionAndIsSaidOnce) {
    Write("default.json", R"({"minRunSeconds": 1})");
    Write("42.json", R"({"minRunSeconds": 4})");
    folder.For(42);
    Write("42.json", R"({"minRunSeconds": )");
    for (int i = 0; i < 3; ++i) {
        ListFolder::Choice c = folder.For(42);
        EXPECT_EQ(c.file, "42.json");
        EXPECT_EQ(c.answer, EmptyListAnswer("00 00 00 04"));
    }
    EXPECT_EQ(LinesAbout("42.json: not valid JSON; answering with its last good version"), 1);

    Write("42.json", R"({"minRunSeconds": 5})");
    EXPECT_EQ(folder.For(42).answer, EmptyListAnswer("00 00 00 05"));

    // Removing the file forgets it: the default applies, and a broken new file has nothing to
    // fall back on.
    std::filesystem::remove(dir.File("42.json"));
    EXPECT_EQ(folder.For(42).file, "default.json");
    Write("42.json", "{");
    ListFolder::Choice c = folder.For(42);
    EXPECT_EQ(c.file, "42.json");
    EXPECT_FALSE(c.answer);
    EXPECT_EQ(LinesAbout("42.json: not valid JSON; no answer from it until it loads"), 1);
}

TEST_F(ListFolderTest, FilesThatAreNotAnAnswerAreRefused) {
    std::string manyIds;
    for (int i = 0; i < 2100; ++i) {
        manyIds += (i ? "," : "") + std::to_string(i);
    }
    const std::pair<const char*, std::string> cases[] = {
        {"an update request", R"({"cmd": 15, "barId": 1})"},
        {"a label menu", R"({"cmd": 2147508226})"},
        {"cmd as text", R"({"cmd": "16"})"},
        {"not an object", "[16]"},
        {"empty", ""},
        {"17 entries", R"({"count": 17})"},
        {"unknown field", R"({"minRunSecs": 1})"},
        {"above 8192 bytes", R"({"entries": [{"pkgIds": [)" + manyIds + "]}]}"},
        {"deeply nested", std::string(100000, '[') + std::string(100000, ']')},
        {"above 1 MiB", R"({"minRunSeconds": 1})" + std::string(1 << 20, ' ')},
    };
    uint32_t barId = 100;
    for (const auto& [what, text] : cases) {
        std::string name = std::to_string(barId) + ".json";
        Write(name, text);
        ListFolder::Choice c = folder.For(barId);
        EXPECT_EQ(c.file, name) << what;
        EXPECT_FALSE(c.answer) << what;
        EXPECT_EQ(LinesAbout(name + ": "), 1) << what;
        ++barId;
    }
    std::filesystem::create_directory(dir.File("99.json"));
    EXPECT_FALSE(folder.For(99).answer);
    EXPECT_EQ(LinesAbout("99.json: not a regular file"), 1);
}

TEST_F(ListFolderTest, LoadAllSaysAtStartWhatWillNotServe) {
    Write("default.json", "{}");
    Write("12.json", "{");
    Write("0012.json", "{}");
    Write("notes.txt", "x");
    folder.LoadAll();
    EXPECT_EQ(LinesAbout("default.json: loaded, 0 entries, 36 bytes"), 1);
    EXPECT_EQ(LinesAbout("12.json: not valid JSON"), 1);
    EXPECT_EQ(LinesAbout("0012.json: ignored"), 1);
    EXPECT_EQ(LinesAbout("notes.txt"), 0);

    ListFolder missing(dir.File("missing"), [](const std::string&) {});
    EXPECT_THROW(missing.LoadAll(), ToolError);
}

}  // namespace
