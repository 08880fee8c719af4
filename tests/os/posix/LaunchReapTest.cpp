#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cerrno>
#include <string>

#include "TempDir.h"
#include "os/Launch.h"
#include "os/SystemTestSupport.h"

namespace {

// The host must not be left with a child to reap: the started program is adopted by init.
TEST(LaunchOnLinux, LeavesNoChildBehind) {
    TempDir dir;
    std::string out = dir.File("args.txt");
    std::string exe = ORVANE_TEST_WRITE_ARGS;
    ASSERT_TRUE(os::LaunchDetached(exe, "", {exe, out, "x"}));
    ASSERT_TRUE(WaitUntil([&] { return !TempDir::Read(out).empty(); }));
    errno = 0;
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

}  // namespace
