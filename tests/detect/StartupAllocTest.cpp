#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <thread>

#include "AllocSweep.h"
#include "BasePlatform/SingletonHandler.h"
#include "client/CatalogFixtures.h"
#include "client/ClientDiscovery.h"
#include "client/LabelMap.h"
#include "client/PackageCatalog.h"
#include "detect/OrvaneDetect.h"
#include "fakes/FakeDetectorPorts.h"
#include "fakes/FakeNameService.h"
#include "fakes/FakeProcessSource.h"
#include "fakes/FakeUdpSocket.h"
#include "net/NetBarManage.h"
#include "os/Path.h"

// The module's start-up as its start-up thread runs it (the detector from its holder, made with
// its ports, then Start: client data, client path, worker, first scan, agent from its holder,
// configuration, first query cycle, timers), run once for each allocation it makes with that
// allocation failed. The real client data on disk, the real detector and agent; fakes for
// processes, timers, sockets and names. Memory of the standard containers (the label map, the
// configuration text, the tables) is not failed here, only the program's allocation routines.
namespace {

constexpr uint32_t kServer = 0x01004D0Au;  // 10.77.0.1

// What one round of the start-up works with; made afresh for every round.
struct StartupWorld {
    FakeProcessSource processes;
    std::shared_ptr<FakeUdpNetwork> net = std::make_shared<FakeUdpNetwork>();
    FakeNameService names;
    CDNCfg cfg;
    std::vector<std::string> cfgPaths;
    FakeTimerService timers;
    FakeSnapshot snapshot;
    FakeLauncher launcher;
    CSystemClientData client{processes};
    os::NamedEvent rebuildEvent;
    std::string eventName;
};

// The round's world, for the agent that the detector's port makes at its first ask.
StartupWorld* g_world = nullptr;

// Holders of their own, apart from the module's.
class StartupAgent : public CNetBarManage {
public:
    static constexpr const char* kClassName = "StartupAgent";
    using CNetBarManage::CNetBarManage;

    static StartupAgent* Get() {
        if (StartupAgent* agent = CSingletonHandler<StartupAgent>::Existing()) {
            return agent;
        }
        return CSingletonHandler<StartupAgent>::Create(Ports());
    }

private:
    static AgentPorts Ports() {
        AgentPorts ports{};
        ports.createSocket = []() -> std::unique_ptr<os::IUdpSocket> {
            return std::make_unique<FakeUdpSocket>(g_world->net);
        };
        ports.names = &g_world->names;
        ports.localSubnets = [] { return std::vector<os::Ipv4Subnet>{{0x00004D0Au, 0x00FFFFFFu}}; };
        ports.signalRebuild = [event = &g_world->rebuildEvent] { event->Signal(); };
        ports.readBarId = [](uint32_t&) { return false; };
        ports.cfg = &g_world->cfg;
        ports.cfgPaths = g_world->cfgPaths;
        ports.answerWaitMs = 1;
        ports.errorPauseMs = 1;
        ports.serverAnswerMs = 0;
        ports.serverRetryMs = {};
        return ports;
    }
};

class StartupDetector : public COrvaneDetect {
public:
    static constexpr const char* kClassName = "StartupDetector";

    using COrvaneDetect::COrvaneDetect;

    static DetectorPorts Ports() {
        DetectorPorts ports{};
        ports.timers = &g_world->timers;
        ports.tickCount = [] { return 0u; };
        ports.processes = &g_world->snapshot;
        ports.launcher = &g_world->launcher;
        ports.client = &g_world->client;
        ports.agent = []() -> INetAgent* { return StartupAgent::Get(); };
        ports.rebuildEvent = &g_world->rebuildEvent;
        ports.eventName = g_world->eventName;
        return ports;
    }
};

enum class Startup { kNoDetector, kStopped, kRunning };

class StartupAllocTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(dir.File("data"));
        std::filesystem::create_directories(dir.File("label"));
        dir.Write(os::NativePath("data\\PkgMenuList.dat"),
                  fixtures::WithTrailer(fixtures::Catalog(
                      {{11, "C:\\Games\\Foo\\Foo.exe"}, {12, "Bar.exe", 0xFF}}, 2)));
        dir.Write(os::NativePath("label\\LabelMenu"),
                  fixtures::WithTrailer(fixtures::LabelMenu({{5, "Shooters"}, {9, "Racing"}})));
        std::string cfg =
            "[OrvaneDetect]\r\nReportSvr=report.example:18811\r\nBroadcastPort=7000\r\n";
        dir.Write("pvoDNcfg.ini", {cfg.begin(), cfg.end()});
    }
    void TearDown() override {
        g_PackageCatalog.ClearAll();
        g_mapLabelName.clear();
        g_nClientMajorVersion = 0;
        g_world = nullptr;
    }

    // A fresh world, and the catalog and label map holding what an earlier load left.
    void NewRound() {
        static int serial = 0;
        world = std::make_unique<StartupWorld>();
        world->processes.Add(100, "Lumora.exe", dir.File("Lumora.exe"));
        world->snapshot.Set({{4, "System"}});
        world->names.hosts["report.example"] = {kServer};
        world->cfgPaths = {dir.File("pvoDNcfg.ini")};
        world->eventName =
            "orvane-startup-" + std::to_string(getpid()) + "-" + std::to_string(serial++);
        g_world = world.get();
        TVarLengthField<CPackageInfo, 0, 0> earlier;
        ASSERT_TRUE(earlier.Resize(1));
        earlier[0].m_dwId = 500;
        std::strcpy(earlier[0].m_szExePath, "Earlier.exe");
        g_PackageCatalog.ReplaceAll(earlier);
        g_mapLabelName = {{99, "earlier"}};
    }

    static Startup RunStartup() {
        StartupDetector* detector =
            CSingletonHandler<StartupDetector>::Create(StartupDetector::Ports());
        if (detector == nullptr) {
            return Startup::kNoDetector;
        }
        return detector->Start() ? Startup::kRunning : Startup::kStopped;
    }

    // The unload: the objects the start-up made, from their holders (one that failed is not
    // made now), the stops in the module's order, then both holders emptied.
    static void Unload() {
        StartupDetector* detector = CSingletonHandler<StartupDetector>::Existing();
        if (detector != nullptr) {
            detector->RequestStop();
        }
        StartupAgent* agent = CSingletonHandler<StartupAgent>::Existing();
        if (agent != nullptr) {
            agent->RequestStop();
            agent->Stop();
        }
        if (detector != nullptr) {
            detector->Stop();
        }
        EXPECT_FALSE(g_world->rebuildEvent.IsOpen());
        CSingletonHandler<StartupDetector>::Destroy();
        CSingletonHandler<StartupAgent>::Destroy();
    }

    static std::map<uint32_t, std::string> Catalog() {
        std::map<uint32_t, std::string> out;
        g_PackageCatalog.ForEach(
            [&](const CPackageInfo& info) { out[info.m_dwId] = info.m_szExePath; });
        return out;
    }

    TempDir dir;
    std::unique_ptr<StartupWorld> world;
};

// One listing finds the client: its folder, its version and the path it is started by.
TEST_F(StartupAllocTest, StartListsTheProcessesOnceToFindTheClient) {
    NewRound();
    ASSERT_EQ(RunStartup(), Startup::kRunning);
    EXPECT_EQ(world->processes.lists, 1);
    EXPECT_EQ(CSingletonHandler<StartupDetector>::Existing()->ClientPath(), dir.File("Lumora.exe"));
    EXPECT_EQ(Catalog().size(), 2u);
    Unload();
}

TEST_F(StartupAllocTest, EveryFailedAllocationEndsInAnAllowedState) {
    const std::map<uint32_t, std::string> earlierCatalog = {{500, "Earlier.exe"}};
    const std::map<uint32_t, std::string> loadedCatalog = {{11, "C:\\Games\\Foo\\Foo.exe"},
                                                           {12, "Bar.exe"}};
    const std::map<int32_t, CString> earlierLabels = {{99, "earlier"}};
    const std::map<int32_t, CString> loadedLabels = {{5, "Shooters"}, {9, "Racing"}};
    std::map<std::string, int> outcomes;
    int points = SweepAllocationFailures(
        [&] { NewRound(); }, [&] { return RunStartup(); },
        [&](Startup startup, bool injected) {
            if (startup == Startup::kRunning) {
                // The server is asked on a thread of its own: its one try has ended.
                auto* agent = CSingletonHandler<StartupAgent>::Existing();
                for (int i = 0;
                     i < 1000 && agent->ServerQuery().Tries() < agent->ServerQuery().Asks(); ++i) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
            }
            size_t sent = world->net->Sent().size();
            Unload();
            std::map<uint32_t, std::string> catalog = Catalog();
            if (catalog == earlierCatalog) {
                // The catalog did not load: the start-up ended there, before the label file.
                EXPECT_NE(startup, Startup::kRunning);
                EXPECT_EQ(g_mapLabelName, earlierLabels);
                EXPECT_EQ(sent, 0u);
                ++outcomes[startup == Startup::kNoDetector ? "no detector" : "catalog not loaded"];
                return;
            }
            EXPECT_EQ(catalog, loadedCatalog);
            // The label file is read whole or not at all.
            EXPECT_TRUE(g_mapLabelName == loadedLabels || g_mapLabelName.empty());
            if (startup != Startup::kRunning) {
                // Only the agent's holder is left to fail after the client data: the start-up
                // ends before the agent does anything.
                EXPECT_EQ(sent, 0u);
                EXPECT_EQ(world->cfg.m_nBroadcastPort, kDefaultBroadcastPort);
                ++outcomes["no agent"];
                return;
            }
            EXPECT_EQ(world->cfg.m_nBroadcastPort, 7000);
            EXPECT_EQ(world->timers.cancelled.size(), 3u);  // the timers were made, then cancelled
            // A request that cannot be encoded is not sent.
            EXPECT_LE(sent, 2u);
            ++outcomes[g_mapLabelName.empty() ? "running without labels"
                       : sent < 2             ? "running, a request not sent"
                                              : "running"];
            if (!injected) {
                EXPECT_EQ(g_mapLabelName, loadedLabels);
                EXPECT_EQ(sent, 2u);
            }
        });
    EXPECT_GT(points, 10);
    for (const char* outcome : {"no detector", "catalog not loaded", "no agent",
                                "running without labels", "running, a request not sent"}) {
        EXPECT_GT(outcomes[outcome], 0) << outcome;
    }
    RecordProperty("allocation_points", points);
    for (const auto& [outcome, rounds] : outcomes) {
        RecordProperty(outcome, rounds);
    }
}

}  // namespace
