#include <gtest/gtest.h>

#include <string>

#include "TempDir.h"
#include "os/Launch.h"
#include "os/SystemTestSupport.h"

namespace {

// The helper writes its arguments after the first to the file named by the first. Windows
// hands it the command line, Linux the argument list.
TEST(Launch, StartsTheProgramWithItsArguments) {
    TempDir dir;
    std::string out = dir.File("args.txt");
    std::string exe = ORVANE_TEST_WRITE_ARGS;
    std::string commandLine = "\"" + exe + "\" \"" + out + "\" -class 1234";
    ASSERT_TRUE(os::LaunchDetached(exe, commandLine, {exe, out, "-class", "1234"}));
    ASSERT_TRUE(WaitUntil([&] { return !TempDir::Read(out).empty(); }));
    auto written = TempDir::Read(out);
    EXPECT_EQ(std::string(written.begin(), written.end()), "-class\n1234\n");
}

TEST(Launch, AMissingProgramIsNotStarted) {
    TempDir dir;
    std::string exe = dir.File("missing.exe");
    EXPECT_FALSE(os::LaunchDetached(exe, "\"" + exe + "\" -class 1", {exe, "-class", "1"}));
}

}  // namespace
