#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include "TempDir.h"
#include "TestBytes.h"
#include "common/ToolError.h"
#include "lists/ListFile.h"
#include "lists/ListStamp.h"
#include "orvane-reportsvr/ListFolder.h"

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
    Log Collect() {
        return [this](LogLevel, const std::string& line) { log.push_back(line); };
    }
    // No settling time: a file counts as settled as soon as it is read.
    ListFolder folder{dir.File(""), Collect(), 0};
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
        dir.File(""), [](LogLevel, const std::string&) {}, 0);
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
    EXPECT_EQ(LinesAbout("42.json: not valid JSON at line 1, column 19: "), 1);
    EXPECT_EQ(LinesAbout("; answering with its last good version"), 1);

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
    EXPECT_EQ(LinesAbout("; no answer from it until it loads"), 1);
}

TEST_F(ListFolderTest, FilesThatAreNotAnAnswerAreRefused) {
    std::string manyIds;
    for (int i = 0; i < 2100; ++i) {
        if (i > 0) {
            manyIds += ',';
        }
        manyIds += std::to_string(i);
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

    ListFolder missing(dir.File("missing"), [](LogLevel, const std::string&) {});
    EXPECT_THROW(missing.LoadAll(), ToolError);
}

// A file rewritten in place is not read until it has been left alone for the settle time: its
// last good version answers meanwhile, whatever the file holds half way.
TEST_F(ListFolderTest, AFileIsServedOnlyOnceItHasSettled) {
    constexpr int64_t kSettleNs = 300'000'000;
    ListFolder slow(dir.File(""), Collect(), kSettleNs);
    Write("5.json", R"({"minRunSeconds": 1})");
    EXPECT_FALSE(slow.For(5).answer);  // new and not yet settled: nothing to fall back on
    std::this_thread::sleep_for(std::chrono::nanoseconds(kSettleNs));
    ASSERT_EQ(slow.For(5).answer, EmptyListAnswer("00 00 00 01"));
    // Half of an edit, valid on its own: the old version still answers.
    Write("5.json", R"({"minRunSeconds": 2})");
    EXPECT_EQ(slow.For(5).answer, EmptyListAnswer("00 00 00 01"));
    Write("5.json", R"({"minRunSeconds": 3})");
    EXPECT_EQ(slow.For(5).answer, EmptyListAnswer("00 00 00 01"));
    std::this_thread::sleep_for(std::chrono::nanoseconds(kSettleNs));
    EXPECT_EQ(slow.For(5).answer, EmptyListAnswer("00 00 00 03"));
    EXPECT_EQ(LinesAbout("5.json: loaded"), 2);
}

// A writer publishes two lists in turn while a reader asks without pause; every answer must be
// one of the two lists whole. In place, each version is written in two steps whose first leaves
// valid JSON that mixes the new stamp with the old ids, the torn list a PC would keep.
TEST_F(ListFolderTest, AWriterRacingTheReaderNeverGivesAMixedAnswer) {
    constexpr int64_t kSettleNs = 200'000'000;
    auto list = [](int stamp, int firstId) {
        std::string ids;
        for (int i = 0; i < 50; ++i) {
            if (i > 0) {
                ids += ',';
            }
            ids += std::to_string(firstId + i);
        }
        return R"({"stamp": {"year": 2026, "month": 12, "day": 1, "second": )" +
               std::to_string(stamp) + R"(}, "entries": [{"pkgIds": [)" + ids + "]}]}";
    };
    const std::string versions[] = {list(10, 1000), list(20, 2000)};
    std::vector<uint8_t> answers[2];
    for (int v = 0; v < 2; ++v) {
        ListFile checked = CheckListText(versions[v]);
        ASSERT_TRUE(checked.Good());
        answers[v] = checked.answer;
    }
    const std::string path = dir.File("77.json");
    auto inPlace = [&](const std::string& text, std::atomic<bool>& stalled) {
        // The new head over the old file (the stamp and the ids up to the cut), then the rest.
        int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        size_t cut = text.find("pkgIds") + 30;
        auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(pwrite(fd, text.data(), cut, 0), static_cast<ssize_t>(cut));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_EQ(pwrite(fd, text.data() + cut, text.size() - cut, static_cast<off_t>(cut)),
                  static_cast<ssize_t>(text.size() - cut));
        // A writer held up past the settle time between its steps is outside the rule tried.
        if (std::chrono::steady_clock::now() - start > std::chrono::nanoseconds(kSettleNs / 2)) {
            stalled = true;
        }
        close(fd);
    };
    auto renamed = [&](const std::string& text, std::atomic<bool>&) {
        ReplaceFileAtomically(path, text);
    };
    const std::pair<const char*, std::function<void(const std::string&, std::atomic<bool>&)>>
        writers[] = {{"in place in two steps", inPlace}, {"renamed over", renamed}};
    for (const auto& [what, write] : writers) {
        Write("77.json", versions[0]);
        ListFolder lists(
            dir.File(""), [](LogLevel, const std::string&) {}, kSettleNs);
        std::atomic<bool> done{false};
        std::atomic<bool> stalled{false};
        std::thread writer([&, write = write] {
            for (int round = 0; round < 12; ++round) {
                write(versions[(round + 1) % 2], stalled);
                // Now and then long enough for the reader to take the new version.
                std::this_thread::sleep_for(std::chrono::milliseconds(round % 3 == 2 ? 300 : 20));
            }
            done = true;
        });
        int served[2] = {0, 0};
        int mixed = 0;
        while (!done) {
            std::optional<std::vector<uint8_t>> answer = lists.For(77).answer;
            if (answer) {
                served[0] += *answer == answers[0];
                served[1] += *answer == answers[1];
                mixed += *answer != answers[0] && *answer != answers[1];
            }
        }
        writer.join();
        if (!stalled) {
            EXPECT_EQ(mixed, 0) << what;
        }
        EXPECT_GT(served[0] + served[1], 0) << what;
    }
}

TEST_F(ListFolderTest, SymbolicLinksAreRefusedWhereverTheyPoint) {
    TempDir outside;
    outside.Write("x.json", {'{', '}'});
    Write("inside.txt", "{}");
    std::filesystem::create_symlink(outside.File("x.json"), dir.File("1001.json"));
    std::filesystem::create_symlink("inside.txt", dir.File("1002.json"));
    std::filesystem::create_symlink("/etc/shadow", dir.File("1003.json"));
    for (uint32_t barId : {1001u, 1002u, 1003u}) {
        std::string name = std::to_string(barId) + ".json";
        EXPECT_EQ(folder.For(barId).file, name);
        EXPECT_FALSE(folder.For(barId).answer) << name;
        EXPECT_EQ(LinesAbout(name + ": a symbolic link, refused"), 1) << name;
    }
    // Once a real file takes the link's place, it serves.
    std::filesystem::remove(dir.File("1001.json"));
    Write("1001.json", R"({"minRunSeconds": 7})");
    EXPECT_EQ(folder.For(1001).answer, EmptyListAnswer("00 00 00 07"));
}

// The stamp warnings come once for each new content, never for a file read again unchanged.
TEST_F(ListFolderTest, StampWarningsComeOncePerChange) {
    const std::string stamped =
        R"({"stamp": {"year": 2026, "month": 12, "day": 1}, "minRunSeconds": )";
    Write("3.json", "{}");
    folder.For(3);
    EXPECT_EQ(LinesAbout("3.json: the stamp is zero"), 1);
    Write("3.json", "{} ");
    folder.For(3);
    EXPECT_EQ(LinesAbout("3.json: the stamp is zero"), 1);
    Write("3.json", stamped + "1}");
    folder.For(3);
    Write("3.json", stamped + "2}");
    folder.For(3);
    folder.For(3);
    EXPECT_EQ(LinesAbout("3.json: the content changed but the stamp did not"), 1);
    Write("3.json", R"({"stamp": {"year": 2026, "month": 13, "day": 1}})");
    EXPECT_EQ(folder.For(3).answer, Hex("00 00 00 00 00 00 00 10 00 00 00 24 00 00 00 00 "
                                        "00 00 00 02 07 EA 00 0C 00 00 00 01" +
                                        std::string(16, '0')));
    EXPECT_EQ(LinesAbout("3.json: the stamp 2026-13-01 00:00:00.000 is not a valid date"), 1);
}

TEST_F(ListFolderTest, ReadingAgainKeepsTheLastGoodVersionAndSaysWhatIsBroken) {
    Write("4.json", R"({"minRunSeconds": 4})");
    folder.For(4);
    Write("4.json", "{");
    folder.For(4);
    folder.ReadAgain();
    EXPECT_EQ(folder.For(4).answer, EmptyListAnswer("00 00 00 04"));
    EXPECT_EQ(LinesAbout("4.json: not valid JSON"), 2);
}

TEST_F(ListFolderTest, CheckSaysEveryProblemWithItsFile) {
    Write("default.json", "{}");
    Write("1.json", "{\n  \"minRunSeconds\": 1,\n  \"stamp\": x\n}");
    Write("2.json", R"({"cmd": 15})");
    Write("3.json", R"({"stamp": {"year": 2026, "month": 12, "day": 1}})");
    Write("03.json", "{}");
    EXPECT_EQ(folder.Check(), 2);
    EXPECT_EQ(LinesAbout("1.json: not valid JSON at line 3, column 12: syntax error"), 1);
    EXPECT_EQ(LinesAbout("2.json: \"cmd\" is 15, not 16"), 1);
    EXPECT_EQ(LinesAbout("default.json: the stamp is zero"), 1);
    EXPECT_EQ(LinesAbout("03.json: ignored"), 1);
    EXPECT_EQ(LinesAbout("/3.json"), 0);
}

}  // namespace

namespace {

TEST_F(ListFolderTest, PublishingMistakesAreWarnedOf) {
    auto stamped = [](const char* stamp) {
        return std::string(R"({"minRunSeconds": 1, "stamp": )") + stamp + "}";
    };
    const char* served = R"({"year": 2026, "month": 12, "day": 18})";
    struct Case {
        const char* what;
        std::string next;  // the file written over the served one; empty: deleted
        const char* warning;
    };
    const Case cases[] = {
        {"a stamp that goes back", stamped(R"({"year": 2026, "month": 1, "day": 1})"),
         "the stamp went back from 2026-12-18"},
        {"a stamp in the future", stamped(R"({"year": 2099, "month": 12, "day": 18})"),
         "is more than a day ahead of the clock"},
        {"the list deleted", "", "gone from the folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log.clear();
        Write("1001.json", stamped(served));
        ASSERT_TRUE(folder.For(1001).answer);
        if (c.next.empty()) {
            std::filesystem::remove(dir.File("1001.json"));
        } else {
            // Another inode, so the change is seen whatever the clock's resolution.
            Write("1001.json.new", c.next);
            std::filesystem::rename(dir.File("1001.json.new"), dir.File("1001.json"));
        }
        folder.For(1001);
        EXPECT_EQ(std::count_if(log.begin(), log.end(),
                                [&](const std::string& line) {
                                    return line.find(c.warning) != std::string::npos;
                                }),
                  1)
            << testing::PrintToString(log);
    }
    // --check: an empty folder, names the server ignores.
    log.clear();
    std::filesystem::remove(dir.File("1001.json"));
    Write("1001.JSON", stamped(served));
    Write("cafe.json", stamped(served));
    EXPECT_EQ(folder.Check(), 0);
    for (const char* warning : {"1001.JSON: ignored", "cafe.json: ignored", ": no list"}) {
        EXPECT_EQ(LinesAbout(warning), 1) << warning << testing::PrintToString(log);
    }
}

}  // namespace
