#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "TempDir.h"
#include "os/Launch.h"
#include "os/ProcessOwner.h"
#include "os/SystemTestSupport.h"

namespace {

namespace fs = std::filesystem;

// A copy of the helper program in a client folder of its own, which each case then spoils the
// way another user of the PC could. The folder is checked at discovery and again at the start;
// a started program writes its arguments to `out`.
class PrivateProgram : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(Client());
        fs::copy_file(ORVANE_TEST_WRITE_ARGS, Program());
        chmod(dir.File("cafe").c_str(), 0755);
        chmod(Client().c_str(), 0755);
        chmod(Program().c_str(), 0755);
    }

    std::string Client() const { return dir.File("cafe/client"); }
    std::string Program() const { return Client() + "/Lumora"; }

    bool Private(const std::string& path) {
        std::string why;
        bool ok = os::FolderIsPrivate(path, why);
        reason = why;
        return ok;
    }

    bool Starts(const std::string& path) {
        std::string out = dir.File("args-" + std::to_string(++starts) + ".txt");
        if (!os::LaunchDetached(path, "", {path, out, "-class", "3"})) {
            return false;
        }
        return WaitUntil([&] { return !TempDir::Read(out).empty(); }, 10);
    }

    TempDir dir;
    std::string reason;
    int starts = 0;
};

TEST_F(PrivateProgram, OnlyAProgramNoOtherUserCanChangeIsTakenAndStarted) {
    ASSERT_TRUE(Private(Program())) << reason;
    ASSERT_TRUE(Starts(Program()));
    // A sticky folder that anyone may write (as /tmp) is fine: nobody else can rename or
    // remove what is ours in it.
    chmod(dir.File("cafe").c_str(), 01777);
    EXPECT_TRUE(Private(Program())) << reason;
    EXPECT_TRUE(Starts(Program()));

    struct Case {
        const char* what;
        std::string path;
        mode_t mode;
    };
    const Case cases[] = {
        {"a program anyone may write", Program(), 0757},
        {"a program its group may write", Program(), 0775},
        {"a client folder anyone may write", Client(), 0777},
        {"a folder above it anyone may write, without the sticky bit", dir.File("cafe"), 0777},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        struct stat st;
        ASSERT_EQ(stat(c.path.c_str(), &st), 0);
        chmod(c.path.c_str(), c.mode);
        EXPECT_FALSE(Private(Program()));
        EXPECT_NE(reason.find(c.path), std::string::npos) << reason;
        EXPECT_FALSE(Starts(Program()));
        chmod(c.path.c_str(), st.st_mode & 07777);
    }
    // A program of another user.
    ASSERT_EQ(chown(Program().c_str(), 4242, 4242), 0);
    EXPECT_FALSE(Private(Program()));
    EXPECT_NE(reason.find("4242"), std::string::npos) << reason;
    EXPECT_FALSE(Starts(Program()));
}

// Once the client was found, its folder is swapped for a link to another one, or the program
// for another file: the start checks again, and what it starts is what it checked.
TEST_F(PrivateProgram, ASwapAfterTheCheckDoesNotGetAProgramStarted) {
    ASSERT_TRUE(Private(Program())) << reason;
    fs::create_directories(dir.File("theirs"));
    fs::copy_file(ORVANE_TEST_WRITE_ARGS, dir.File("theirs/Lumora"));
    fs::rename(Client(), dir.File("cafe/old"));
    fs::create_directory_symlink(dir.File("theirs"), Client());
    EXPECT_FALSE(Private(Program()));
    EXPECT_FALSE(Starts(Program()));

    fs::remove(Client());
    fs::rename(dir.File("cafe/old"), Client());
    fs::remove(Program());
    fs::create_symlink(dir.File("theirs/Lumora"), Program());
    EXPECT_FALSE(Private(Program()));
    EXPECT_FALSE(Starts(Program()));
}

}  // namespace
