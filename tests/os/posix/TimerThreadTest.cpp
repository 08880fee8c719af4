#include <gtest/gtest.h>

#include <dirent.h>

#include "os/SystemTestSupport.h"
#include "os/TimerService.h"

namespace {

size_t ThreadCount() {
    size_t count = 0;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(dir)) {
            count += entry->d_name[0] != '.';
        }
        closedir(dir);
    }
    return count;
}

// The service's thread lives from the first timer to the last one.
TEST(TimerServiceOnLinux, ItsThreadLivesWhileATimerDoes) {
    os::ITimerService& timers = os::SystemTimerService();
    size_t before = ThreadCount();
    ASSERT_GT(before, 0u);
    uint32_t a = timers.Every(50, [](uint32_t) {});
    uint32_t b = timers.Every(50, [](uint32_t) {});
    EXPECT_EQ(ThreadCount(), before + 1);
    timers.Cancel(a);
    EXPECT_EQ(ThreadCount(), before + 1);
    timers.Cancel(b);
    // A joined thread may still be listed for a moment.
    EXPECT_TRUE(WaitUntil([&] { return ThreadCount() == before; })) << ThreadCount();
}

}  // namespace
