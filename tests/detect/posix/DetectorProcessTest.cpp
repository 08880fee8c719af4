#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "TempDir.h"
#include "detect/OrvaneDetect.h"
#include "fakes/FakeDetectorPorts.h"
#include "posix/ChildProcess.h"

// The detector on real processes: copies of sleep named like games are seen by the scan, and
// the end of one that ran long enough starts a client stand-in that records its arguments.
namespace {

namespace fs = std::filesystem;

std::string ReadWhenThere(const std::string& path) {
    // Gives up after 500 tries of 10 ms, about five seconds. The shell creates the file empty
    // before printf fills it, so text counts only once it ends in a newline.
    for (int i = 0; i < 500; ++i) {
        std::ifstream in(path);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!text.empty() && text.back() == '\n') {
            return text;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {};
}

TEST(DetectorProcesses, GameEndStartsTheClientWithItsClass) {
    if (!fs::exists("/bin/sleep")) {
        GTEST_SKIP() << "/bin/sleep is missing";
    }
    TempDir dir;
    const std::string longName = "A Game With A Long Name.exe";
    for (const std::string& name : {std::string("Foo.exe"), longName}) {
        fs::copy_file("/bin/sleep", dir.File(name));
    }
    std::string record = dir.File("launched.txt");
    // Named unlike the client, so that tests that look for the client never see it.
    std::string client = dir.File("client-stand-in");
    std::string script = "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record + "'\n";
    dir.Write("client-stand-in", std::vector<uint8_t>(script.begin(), script.end()));
    fs::permissions(client, fs::perms::owner_all);

    FakeDetectorWorld world;
    DetectorPorts ports = world.Ports();
    ports.processes = &SystemProcessSnapshot();
    ports.launcher = &SystemClientLauncher();
    world.client.path = client;
    world.theAgent.minRunSeconds = 0;
    world.Watch("Foo.exe", 11, 7, 1234);
    world.Watch(longName.c_str(), 12, 8, 99);

    COrvaneDetect detector(ports);
    ASSERT_TRUE(detector.Start());
    world.rebuildEvent.Signal();
    ASSERT_TRUE(world.theAgent.WaitForRebuilds(1));
    for (int i = 0; i < 100 && detector.Watched().size() != 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    ChildProcess game({dir.File("Foo.exe"), "30"});
    ChildProcess longGame({dir.File(longName), "30"});
    world.timers.Fire(detector.ScanTimer());
    CWatchMap running = detector.Running();
    ASSERT_EQ(running.size(), 2u);
    EXPECT_EQ(running.at("Foo.exe").m_dwProcessId, static_cast<uint32_t>(game.Pid()));
    EXPECT_EQ(running.at(longName).m_dwProcessId, static_cast<uint32_t>(longGame.Pid()));

    game.End();
    world.timers.Fire(detector.ScanTimer());
    EXPECT_EQ(ReadWhenThere(record), "-class\n1234\n");
    EXPECT_EQ(detector.Running().size(), 1u);
    detector.Stop();
}

}  // namespace
