/*
 * Checks the process list, the path lookup and the snapshot against the one process whose id and
 * name the test knows for certain: itself. The three are compared with the same two facts, OwnPid
 * and kOwnName, so they must agree on the name without a directory.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "os/Path.h"
#include "os/ProcessList.h"
#include "os/ProcessSnapshot.h"

// This test program finds itself in the system's lists, by its process id and by the name of its
// executable (ORVANE_TEST_PROGRAM_NAME, with ".exe" on Windows).
namespace {

const std::string kOwnName = ORVANE_TEST_PROGRAM_NAME;

uint32_t OwnPid() {
    return static_cast<uint32_t>(getpid());
}

TEST(ProcessList, ListsThisProgramByItsExecutablesName) {
    // The entry put in beforehand shows that the call replaces the list's content rather than
    // adding to it.
    std::vector<os::ProcessEntry> list{{1, "stale"}};
    ASSERT_TRUE(os::ListProcesses(list));
    EXPECT_TRUE(
        std::none_of(list.begin(), list.end(), [](const auto& p) { return p.exeName == "stale"; }));
    auto own = std::find_if(list.begin(), list.end(),
                            [](const os::ProcessEntry& p) { return p.pid == OwnPid(); });
    // Has to end the test on failure, since the next line dereferences the iterator.
    ASSERT_NE(own, list.end());
    EXPECT_EQ(own->exeName, kOwnName);
}

TEST(ProcessList, ExePathIsTheFullPathOfTheExecutable) {
    std::string path = os::ProcessExePath(OwnPid());
    ASSERT_FALSE(path.empty());
    size_t separator = path.rfind(os::PathSeparator());
    // Without a separator, npos + 1 would be 0 and the whole path would pass as the file name.
    ASSERT_NE(separator, std::string::npos) << path;
    EXPECT_EQ(path.substr(separator + 1), kOwnName);
    EXPECT_TRUE(std::filesystem::path(path).is_absolute()) << path;
    EXPECT_TRUE(std::filesystem::is_regular_file(path)) << path;

    EXPECT_EQ(os::ProcessExePath(0xFFFFFFF0u), "");  // no such process
}

TEST(ProcessSnapshot, HoldsThisProgramWithItsName) {
    os::ProcessSnapshot snapshot;
    // Taking twice shows that old content does not spoil the next result.
    for (int take = 0; take < 2; ++take) {  // the second one reuses what the first kept
        ASSERT_TRUE(snapshot.Take()) << take;
        auto processes = snapshot.Processes();
        auto own = std::find_if(processes.begin(), processes.end(),
                                [](const os::SnapshotProcess& p) { return p.pid == OwnPid(); });
        ASSERT_NE(own, processes.end()) << take;
        EXPECT_TRUE(own->hasName) << take;
        EXPECT_EQ(own->name, kOwnName) << take;
        // The buffer is sized in whole blocks of 4096 bytes, also when it is reused.
        EXPECT_EQ(snapshot.BufferSize() % 4096, 0u) << take;
    }
    // Releasing drops both the processes and the memory, so the size goes to 0 and not just the
    // count.
    snapshot.Release();
    EXPECT_TRUE(snapshot.Processes().empty());
    EXPECT_EQ(snapshot.BufferSize(), 0u);
}

}  // namespace
