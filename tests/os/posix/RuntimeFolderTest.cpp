#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "TempDir.h"
#include "os/NamedEvent.h"
#include "os/SingleInstance.h"
#include "os/SystemTestSupport.h"
#include "os/posix/RuntimeFolder.h"
#include "posix/EnvScope.h"

namespace {

namespace fs = std::filesystem;

std::string Folder(const TempDir& dir, const char* name, mode_t mode, int owner = -1) {
    std::string path = dir.File(name);
    fs::create_directory(path);
    chmod(path.c_str(), mode);
    if (owner >= 0) {
        EXPECT_EQ(chown(path.c_str(), static_cast<uid_t>(owner), static_cast<gid_t>(owner)), 0);
    }
    return path;
}

// The runtime folder is taken only when it is the user's own with mode 0700; otherwise the
// private folder in the home is, and one that is not private there is no folder at all.
TEST(RuntimeFolder, OnlyAPrivateFolderOfTheUsersOwnIsTaken) {
    TempDir dir;
    EnvScope home("HOME", dir.File("home"));
    fs::create_directory(dir.File("home"));
    const std::string fallback = dir.File("home/.orvane");
    struct Case {
        const char* name;
        mode_t mode;
        int owner;
        bool taken;
    };
    std::vector<Case> cases = {
        {"private", 0700, -1, true},
        {"open", 0755, -1, false},
        {"shared", 01777, -1, false},
    };
    if (geteuid() == 0) {
        cases.push_back({"others", 0700, 65534, false});
    }
    for (const Case& c : cases) {
        std::string runtime = Folder(dir, c.name, c.mode, c.owner);
        EnvScope xdg("XDG_RUNTIME_DIR", runtime);
        EXPECT_EQ(os::RuntimeFolder(), c.taken ? runtime : fallback) << c.name;
    }
    struct stat st;
    ASSERT_EQ(stat(fallback.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    EnvScope xdg("XDG_RUNTIME_DIR", "");
    chmod(fallback.c_str(), 0755);
    const std::string next = fallback + "-" + std::to_string(geteuid()) + "-1";
    EXPECT_EQ(os::RuntimeFolder(), next);
}

// A home that others may write (HOME=/tmp, say): the names another user made first are passed
// over, and the module still gets a private folder when one of the few names is left; when none
// is, it has none, and neither the lock nor the event can be made.
TEST(RuntimeFolder, NamesTakenByAnotherUserArePassedOver) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "making another user's folders needs root";
    }
    TempDir dir;
    std::string home = Folder(dir, "home", 01777);
    EnvScope homeVar("HOME", home);
    EnvScope xdg("XDG_RUNTIME_DIR", "");
    const std::string uid = std::to_string(geteuid());
    std::vector<std::string> names = {home + "/.orvane"};
    for (int i = 1; i < 4; ++i) {
        names.push_back(home + "/.orvane-" + uid + "-" + std::to_string(i));
    }
    for (size_t taken = 1; taken <= names.size(); ++taken) {
        Folder(dir, names[taken - 1].substr(dir.File("").size()).c_str(), 0700, 65534);
        bool left = taken < names.size();
        EXPECT_EQ(os::RuntimeFolder(), left ? names[taken] : "") << taken;
        std::string name = UniqueName("instance");
        EXPECT_EQ(os::TakeSingleInstance(name), left) << taken;
        if (left) {
            fs::remove_all(names[taken]);
        }
    }
    os::NamedEvent event;
    EXPECT_FALSE(event.Create(UniqueName("event")));
}

// The event is a FIFO of the user's own, named with the user id, in the private folder; a file
// or a link of that name in its place is never used.
TEST(RuntimeFolder, TheEventLivesInThePrivateFolderUnderTheUsersId) {
    TempDir dir;
    std::string runtime = Folder(dir, "run", 0700);
    EnvScope xdg("XDG_RUNTIME_DIR", runtime);
    std::string name = UniqueName("event");
    std::string path = runtime + "/" + name + "-" + std::to_string(geteuid()) + ".event";
    {
        os::NamedEvent event;
        ASSERT_TRUE(event.Create(name));
        struct stat st;
        ASSERT_EQ(lstat(path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_TRUE(os::SignalNamedEvent(name));
        event.Wait();
    }
    EXPECT_FALSE(fs::exists(path));

    std::string target = dir.File("target");
    dir.Write("target", {});
    fs::create_symlink(target, path);
    os::NamedEvent event;
    EXPECT_FALSE(event.Create(name));
    EXPECT_FALSE(os::SignalNamedEvent(name));
    fs::remove(path);
    dir.Write(fs::path(path).filename().string(), {});
    fs::rename(dir.File(fs::path(path).filename().string()), path);
    EXPECT_FALSE(event.Create(name));
}

}  // namespace
