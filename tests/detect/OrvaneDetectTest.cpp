#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "TraceCapture.h"
#include "detect/OrvaneDetect.h"
#include "fakes/FakeDetectorPorts.h"

namespace {

// The two zeros are the process id and the countdown, which are filled in only for the running
// copy of an entry.
WatchEntry Watch(uint32_t package, int32_t label, int32_t classId) {
    return {0, package, label, classId, 0};
}

class DetectorTest : public ::testing::Test {
protected:
    // Start makes a first scan, so there must be a snapshot before it. The entry with a null name
    // makes sure each start copes with one.
    void SetUp() override { world.snapshot.Set({{4, "System"}, {0, nullptr}}); }
    void TearDown() override { detector.Stop(); }

    // A detector past its start, watching Foo.exe and Bar.exe.
    void StartWatching() {
        world.Watch("C:\\Games\\Foo\\Foo.exe", 11, 7, 1234);
        world.Watch("Bar.exe", 12, 9, 55);
        ASSERT_TRUE(detector.Start());
        world.rebuildEvent.Signal();
        ASSERT_TRUE(world.theAgent.WaitForRebuilds(1));
        for (int i = 0; i < 100 && detector.Watched().size() != 2; ++i) {
            usleep(10000);
        }
        ASSERT_EQ(detector.Watched().size(), 2u);
    }

    void Scan(std::initializer_list<std::pair<uint32_t, const char*>> processes) {
        world.snapshot.Set(processes);
        world.timers.Fire(detector.ScanTimer());
    }
    void Countdown(int ticks) {
        for (int i = 0; i < ticks; ++i) {
            world.timers.Fire(detector.CountdownTimer());
        }
    }

    // The world has to be declared before the detector: it is built first, because the detector
    // takes its ports from it, and destroyed last, because those ports refer to it.
    FakeDetectorWorld world;
    COrvaneDetect detector{world.Ports()};
};

TEST_F(DetectorTest, StartBringsEverythingUpInOrder) {
    ASSERT_TRUE(detector.Start());
    EXPECT_TRUE(world.rebuildEvent.IsOpen());
    EXPECT_EQ(world.theAgent.inits, 1);
    EXPECT_EQ(world.theAgent.queries, 1);
    EXPECT_EQ(detector.ClientPath(), "C:\\Lumora\\Lumora.exe");
    ASSERT_EQ(world.timers.timers.size(), 3u);
    EXPECT_EQ(world.timers.timers.at(detector.ScanTimer()).period, 5000u);
    EXPECT_EQ(world.timers.timers.at(detector.CountdownTimer()).period, 5000u);
    EXPECT_EQ(world.timers.timers.at(detector.RequeryTimer()).period, 60000u);

    detector.Stop();
    EXPECT_FALSE(world.rebuildEvent.IsOpen());
    EXPECT_TRUE(world.timers.timers.empty());
    EXPECT_EQ(world.timers.cancelled.size(), 3u);
    detector.Stop();  // a second stop does nothing
    EXPECT_EQ(world.timers.cancelled.size(), 3u);
}

TEST_F(DetectorTest, StartStopsAtTheFirstFailingStep) {
    struct Case {
        const char* name;
        void (*setUp)(FakeDetectorWorld&);
        bool eventOpen;
        int inits;
    };
    const Case cases[] = {
        {"no client data", [](FakeDetectorWorld& w) { w.client.loads = false; }, false, 0},
        {"client not running", [](FakeDetectorWorld& w) { w.client.path.clear(); }, false, 0},
        {"first scan fails", [](FakeDetectorWorld& w) { w.snapshot.fail = true; }, true, 0},
        {"agent does not start", [](FakeDetectorWorld& w) { w.theAgent.initResult = false; }, true,
         1},
    };
    for (const Case& c : cases) {
        FakeDetectorWorld w;
        w.snapshot.Set({{4, "System"}});
        c.setUp(w);
        COrvaneDetect d(w.Ports());
        EXPECT_FALSE(d.Start()) << c.name;
        EXPECT_EQ(w.rebuildEvent.IsOpen(), c.eventOpen) << c.name;
        EXPECT_EQ(w.theAgent.inits, c.inits) << c.name;
        EXPECT_EQ(w.theAgent.queries, 0) << c.name;
        EXPECT_TRUE(w.timers.timers.empty()) << c.name;
        d.Stop();
        EXPECT_FALSE(w.rebuildEvent.IsOpen()) << c.name;
    }
}

TEST_F(DetectorTest, NoTimerDeviceStillStartsButNeverScans) {
    world.timers.fail = true;
    EXPECT_TRUE(detector.Start());
    EXPECT_TRUE(world.timers.timers.empty());
    // Id 0 stands for a timer that was not made.
    EXPECT_EQ(detector.ScanTimer(), 0u);
}

TEST_F(DetectorTest, CountdownFollowsTheMinimumRunTime) {
    struct Case {
        uint32_t minRun;
        uint32_t countdown;
    };
    // The countdown is the minimum run time divided by the 5 second tick, rounded down: 300 gives
    // 60, 9 gives 1 and 4 gives 0, which means no wait at all. The largest 32-bit value must come
    // through without overflow.
    for (const Case& c : {Case{300, 60}, Case{4, 0}, Case{9, 1}, Case{4294967295u, 858993459}}) {
        world.theAgent.minRunSeconds = c.minRun;
        // The running table is emptied for each case because an executable that already has a
        // session is not matched again.
        detector.WithTables([](CWatchMap& watched, CWatchMap& running) {
            watched = {{"Foo.exe", Watch(11, 7, 1234)}};
            running.clear();
        });
        EXPECT_TRUE(detector.MatchProcess("Foo.exe", 40));
        EXPECT_EQ(detector.Running().at("Foo.exe").m_dwCountdown, c.countdown) << c.minRun;
    }
}

TEST_F(DetectorTest, OnlyExactNamesWithRealIdsAreTracked) {
    detector.WithTables([](CWatchMap& watched, CWatchMap&) {
        watched = {{"Foo.exe", Watch(11, 7, 1234)}};
    });
    EXPECT_FALSE(detector.MatchProcess(nullptr, 40));
    EXPECT_FALSE(detector.MatchProcess("Foo.exe", 0));
    EXPECT_FALSE(detector.MatchProcess("foo.exe", 41));
    EXPECT_FALSE(detector.MatchProcess("Foo.exe.bak", 42));
    EXPECT_TRUE(detector.MatchProcess("Foo.exe", 43));
    EXPECT_FALSE(detector.MatchProcess("Foo.exe", 44));  // one session per executable
    // The refused match with id 44 must leave the session of 43 as it was.
    EXPECT_EQ(detector.Running().at("Foo.exe").m_dwProcessId, 43u);
    EXPECT_EQ(detector.Running().at("Foo.exe").m_dwPackageId, 11u);
}

TEST_F(DetectorTest, GameThatEndsEarlyLaunchesNothing) {
    world.theAgent.minRunSeconds = 10;  // two countdown ticks
    StartWatching();
    Scan({{4, "System"}, {50, "Foo.exe"}});
    EXPECT_EQ(detector.Running().size(), 1u);
    // One of two ticks is used up, so the countdown stands at 1 when the process disappears.
    Countdown(1);
    Scan({{4, "System"}});
    EXPECT_TRUE(detector.Running().empty());
    EXPECT_TRUE(world.launcher.starts.empty());
}

TEST_F(DetectorTest, GameThatRanLongEnoughStartsTheClient) {
    world.theAgent.minRunSeconds = 10;
    StartWatching();
    Scan({{50, "Foo.exe"}});
    Countdown(5);  // stays at 0 once there
    EXPECT_EQ(detector.Running().at("Foo.exe").m_dwCountdown, 0u);
    // Process 50 is missing from this snapshot and its countdown is 0, so the session ends with a
    // launch.
    Scan({{4, "System"}});
    ASSERT_EQ(world.launcher.starts.size(), 1u);
    EXPECT_EQ(world.launcher.starts[0].path, "C:\\Lumora\\Lumora.exe");
    EXPECT_EQ(world.launcher.starts[0].commandLine, "C:\\Lumora\\Lumora.exe -class 1234");
    EXPECT_EQ(world.launcher.starts[0].args,
              (std::vector<std::string>{"C:\\Lumora\\Lumora.exe", "-class", "1234"}));
}

TEST_F(DetectorTest, NoLockOfTheDetectorIsHeldWhileTheClientIsStarted) {
    // Process creation may wait for the loader; another thread that needs the tables meanwhile
    // (the stop, a rebuild) must not wait for it.
    world.theAgent.minRunSeconds = 0;
    StartWatching();
    Scan({{50, "Foo.exe"}});
    bool tablesFree = false;
    std::promise<void> read;
    std::thread reader;
    world.launcher.duringLaunch = [&] {
        reader = std::thread([&] {
            detector.Running();
            read.set_value();
        });
        tablesFree =
            read.get_future().wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    };
    Scan({{4, "System"}});
    reader.join();
    ASSERT_EQ(world.launcher.starts.size(), 1u);
    EXPECT_TRUE(tablesFree);
}

TEST_F(DetectorTest, AClientPathWithABlankIsQuotedOnTheCommandLine) {
    world.client.path = "C:\\Program Files\\Lumora\\Lumora.exe";
    world.theAgent.minRunSeconds = 0;
    world.client.version = 7;
    // The two sevens are unrelated: the version makes the launch pass a label name, and the key is
    // the label id that StartWatching gave Foo.exe.
    world.client.labels = {{7, "Role playing"}};
    StartWatching();
    Scan({{50, "Foo.exe"}});
    Scan({});
    ASSERT_EQ(world.launcher.starts.size(), 1u);
    // Only the joined command line carries quotes round the path. The argument vector holds the
    // path and the label as separate, unquoted elements.
    EXPECT_EQ(world.launcher.starts[0].commandLine,
              "\"C:\\Program Files\\Lumora\\Lumora.exe\" -class Role playing");
    EXPECT_EQ(world.launcher.starts[0].args,
              (std::vector<std::string>{"C:\\Program Files\\Lumora\\Lumora.exe", "-class",
                                        "Role playing"}));
}

TEST_F(DetectorTest, LaunchFollowsTheClientVersion) {
    struct Case {
        int32_t version;
        std::map<int32_t, CString> labels;
        std::vector<std::string> commandLines;
        const char* traced;  // why nothing started, when nothing did
    };
    // Major version 7 passes the label's name and 8 passes the class id. With 0 or 9 nothing
    // starts, even though the label is known.
    const Case cases[] = {
        {7, {{7, "Shooters"}}, {"C:\\Lumora\\Lumora.exe -class Shooters"}, nullptr},
        {7, {}, {}, "no label 7"},  // label not in the map
        {8, {}, {"C:\\Lumora\\Lumora.exe -class 1234"}, nullptr},
        {0, {{7, "Shooters"}}, {}, "no launch for Foo.exe: the client's major version is 0"},
        {9, {{7, "Shooters"}}, {}, "no launch for Foo.exe: the client's major version is 9"},
    };
    world.theAgent.minRunSeconds = 0;
    StartWatching();
    TraceCapture trace;
    for (const Case& c : cases) {
        // Version and labels change after the detector has started, so they have to be read at the
        // time of each launch.
        world.client.version = c.version;
        world.client.labels = c.labels;
        world.launcher.starts.clear();
        // Throws away lines left from the round before, so that a match can only come from this
        // one.
        trace.Take();
        Scan({{50, "Foo.exe"}});
        Scan({});
        std::vector<std::string> lines;
        for (const auto& s : world.launcher.starts) {
            lines.push_back(s.commandLine);
        }
        EXPECT_EQ(lines, c.commandLines) << c.version;
        // The session goes away even when no launch follows. If it stayed, the next round could
        // not match Foo.exe again.
        EXPECT_TRUE(detector.Running().empty());
        if (c.traced != nullptr) {
            std::vector<std::string> traced = trace.Take();
            EXPECT_TRUE(std::any_of(traced.begin(), traced.end(), [&](const std::string& l) {
                return l.find(c.traced) != std::string::npos;
            })) << c.version;
        }
    }
}

TEST_F(DetectorTest, EarlyEndSaysWhyNothingStarted) {
    world.theAgent.minRunSeconds = 10;  // two countdown ticks
    StartWatching();
    TraceCapture trace;
    Scan({{50, "Foo.exe"}});
    Countdown(1);
    Scan({});
    std::vector<std::string> traced = trace.Take();
    // Ten seconds make two ticks and one has passed, so one tick of 5 seconds is left, which is
    // the figure in the line.
    EXPECT_NE(std::find(traced.begin(), traced.end(),
                        "[OrvaneDetect] no launch for Foo.exe: it ended 5 s before its minimum "
                        "run time"),
              traced.end());
}

// The end of a tracked game says how long the scans saw it run against its minimum, and why a
// run shorter than the minimum can count: the ticks fall on the module's clock.
TEST_F(DetectorTest, EndOfAGameTellsItsRunTimeAgainstTheMinimum) {
    const std::string counted =
        " (the ticks fall on the module's own clock, not from the game's start, so a run counts "
        "up to one tick short of its minimum rounded down to whole ticks)";
    struct Case {
        uint32_t minRun;
        uint32_t startTick;
        uint32_t ranMs;
        int ticks;
        std::string line;
    };
    const Case cases[] = {
        {10, 1000, 5000, 1, "ran about 5 s, minimum 10 s, counted in 5-s ticks: 1 of 2 ticks left"},
        {10, 1000, 5000, 2,
         "ran about 5 s, minimum 10 s, counted in 5-s ticks: 0 of 2 ticks left" + counted},
        // A minimum that is no whole number of ticks is rounded down.
        {9, 1000, 2400, 1,
         "ran about 2 s, minimum 9 s, counted in 5-s ticks: 0 of 1 tick left" + counted},
        {10, 0xFFFFF000u, 15500, 4,
         "ran about 16 s, minimum 10 s, counted in 5-s ticks: 0 of 2 ticks left"},
        {0, 1000, 300, 0, "ran about 0 s, minimum 0 s, counted in 5-s ticks: 0 of 0 ticks left"},
    };
    StartWatching();
    TraceCapture trace;
    for (const Case& c : cases) {
        world.theAgent.minRunSeconds = c.minRun;
        world.tick = c.startTick;
        Scan({{50, "Foo.exe"}});
        Countdown(c.ticks);
        world.tick = c.startTick + c.ranMs;
        trace.Take();
        Scan({});
        std::vector<std::string> lines = trace.Take();
        // Beside the line that was always there, never in its place.
        auto ended = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
            return l.find("] Foo.exe ended (countdown ") != std::string::npos;
        });
        ASSERT_NE(ended, lines.end()) << c.line;
        ASSERT_NE(ended + 1, lines.end()) << c.line;
        EXPECT_EQ(*(ended + 1), "[OrvaneDetect] Foo.exe " + c.line);
    }
}

// After a rebuild the trace names what is watched and the list's ids the catalog lacks.
TEST_F(DetectorTest, RebuildNamesTheWatchedAndTheMissing) {
    TraceCapture trace;
    world.theAgent.menu.push_back(EffectMenuItem{3, 1, 1, {}, {404, 405}});
    StartWatching();
    // The missing ids' line comes last.
    std::vector<std::string> lines = trace.WaitFor("not in the catalog");
    EXPECT_EQ(TraceCapture::StartingWith(lines, "watch"),
              (std::vector<std::string>{"watch list rebuilt: 2 executables",
                                        "watching: Bar.exe, Foo.exe"}));
    EXPECT_EQ(TraceCapture::StartingWith(lines, "not in the catalog"),
              std::vector<std::string>{"not in the catalog: 2 package ids of the list: 404, 405"});
}

TEST_F(DetectorTest, SeveralEndsInOneScanAreHandledInNameOrder) {
    world.theAgent.minRunSeconds = 0;
    StartWatching();
    // Foo.exe comes first in the snapshot and has the lower id, yet Bar.exe must be launched
    // first.
    Scan({{50, "Foo.exe"}, {51, "Bar.exe"}});
    Scan({});
    ASSERT_EQ(world.launcher.starts.size(), 2u);
    EXPECT_EQ(world.launcher.starts[0].args[2], "55");  // Bar.exe
    EXPECT_EQ(world.launcher.starts[1].args[2], "1234");
}

TEST_F(DetectorTest, RestartUnderANewIdIsTrackedFromTheNextScan) {
    world.theAgent.minRunSeconds = 0;
    StartWatching();
    Scan({{50, "Foo.exe"}});
    // Matching comes before the sweep for ended processes, so the session of process 50 still
    // blocks the name when 60 is seen.
    Scan({{60, "Foo.exe"}});  // the old session ends; the new one is not matched yet
    EXPECT_EQ(world.launcher.starts.size(), 1u);
    EXPECT_TRUE(detector.Running().empty());
    Scan({{60, "Foo.exe"}});
    EXPECT_EQ(detector.Running().at("Foo.exe").m_dwProcessId, 60u);
}

TEST_F(DetectorTest, UnnamedProcessesCountInTheSweepOnly) {
    StartWatching();
    Scan({{50, "Foo.exe"}});
    world.snapshot.Set({{50, nullptr}});
    // The result counts named processes only, so a snapshot with one unnamed entry gives 0
    // although the sweep does see its id.
    EXPECT_EQ(detector.TraversalSysProcess(), 0);
    EXPECT_EQ(detector.Running().size(), 1u);  // its id is still in the snapshot
    world.snapshot.Set({{4, "System"}, {5, "init"}, {0, nullptr}});
    EXPECT_EQ(detector.TraversalSysProcess(), 2);
}

TEST_F(DetectorTest, CommandLineThatDoesNotFitIsNotStarted) {
    // The path alone is 254 characters; " -class 1234" brings the line to 266, and the direct call
    // with class 1 to 263. Both are refused whole, not cut short.
    world.client.path = "C:\\" + std::string(240, 'x') + "\\Lumora.exe";
    world.theAgent.minRunSeconds = 0;
    StartWatching();
    Scan({{50, "Foo.exe"}});
    Scan({});
    EXPECT_TRUE(world.launcher.starts.empty());
    EXPECT_FALSE(detector.LaunchClientWithClassId(1));
}

TEST_F(DetectorTest, HourlyRequeryAcrossTheTickWrap) {
    // This is 65536 ms before the 32-bit tick count wraps to 0.
    world.tick = 0xFFFF0000u;
    ASSERT_TRUE(detector.Start());
    uint32_t requery = detector.RequeryTimer();
    struct Step {
        uint32_t tick;
        int queries;
    };
    // The timer fires far more often than a query is due, so the handler measures the time since
    // the last query. One millisecond short of an hour, 3599999, gives none and 3600000 gives the
    // second. The ticks have wrapped by then, so only an unsigned difference gives the right age.
    for (const Step& s : {Step{0xFFFF0000u + 60000, 1}, Step{0xFFFF0000u + 3599999, 1},
                          Step{0xFFFF0000u + 3600000, 2}, Step{0xFFFF0000u + 7199999, 2},
                          Step{0xFFFF0000u + 7200000, 3}}) {
        world.tick = s.tick;
        world.timers.Fire(requery);
        EXPECT_EQ(world.theAgent.queries, s.queries) << std::hex << s.tick;
    }
    detector.OnTimer(9999);  // an unknown id changes nothing
    EXPECT_EQ(world.theAgent.queries, 3);
}

TEST(Detector, AShorterQueryCycleIsTimedByItsOwnPeriod) {
    FakeDetectorWorld world;
    world.snapshot.Set({{4, "System"}, {0, nullptr}});
    DetectorPorts ports = world.Ports();
    ports.requeryIntervalMs = 20000;
    COrvaneDetect detector(ports);
    ASSERT_TRUE(detector.Start());
    uint32_t requery = detector.RequeryTimer();
    EXPECT_EQ(world.timers.timers.at(requery).period, 5000u);
    for (auto [tick, queries] : {std::pair{19999u, 1}, {20000u, 2}, {39999u, 2}, {40000u, 3}}) {
        world.tick = tick;
        world.timers.Fire(requery);
        EXPECT_EQ(world.theAgent.queries, queries) << tick;
    }
    detector.Stop();
}

// Signals that come sooner than a second after a rebuild wait for the second to pass and are then
// served by one rebuild: a flood of signals costs one rebuild a second at most.
TEST_F(DetectorTest, SignalsDuringARebuildMergeIntoOneMoreASecondLater) {
    ASSERT_TRUE(detector.Start());
    world.theAgent.Hold();
    world.rebuildEvent.Signal();
    ASSERT_TRUE(world.theAgent.WaitForRebuilds(1));
    for (int i = 0; i < 5; ++i) {
        world.rebuildEvent.Signal();
    }
    world.theAgent.Release();
    usleep(300000);
    EXPECT_EQ(world.theAgent.rebuilds, 1);  // the clock has not moved: the second is not over
    ASSERT_TRUE(world.theAgent.WaitForRebuilds(2));
    usleep(200000);
    EXPECT_EQ(world.theAgent.rebuilds, 2);
}

TEST(Detector, BusyClientDataIsTriedAgainAFewTimes) {
    struct Case {
        int busyLoads;
        bool started;
    };
    for (const Case& c : {Case{2, true}, Case{3, false}}) {
        FakeDetectorWorld w;
        w.snapshot.Set({{4, "System"}});
        w.client.busyLoads = c.busyLoads;
        DetectorPorts ports = w.Ports();
        // Two waits allow three attempts: with two busy loads the third succeeds, with three the
        // start fails. Short waits keep the test quick.
        ports.loadRetryMs = {10, 20};
        COrvaneDetect d(ports);
        EXPECT_EQ(d.Start(), c.started) << c.busyLoads;
        EXPECT_EQ(w.client.attempts, 3);
        d.Stop();
    }
}

TEST_F(DetectorTest, StopOnANeverStartedDetectorIsHarmless) {
    detector.Stop();
    EXPECT_TRUE(world.timers.cancelled.empty());
    EXPECT_FALSE(world.rebuildEvent.IsOpen());
}

}  // namespace
