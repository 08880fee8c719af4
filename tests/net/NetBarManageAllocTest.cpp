#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include "AllocSweep.h"
#include "client/PackageCatalog.h"
#include "fakes/EffectMenuListBytes.h"
#include "fakes/FakeNameService.h"
#include "net/NetBarManage.h"

// The agent's two paths that allocate per datagram or per rebuild, run once for each of their
// allocations with that allocation failed. The stored list itself is a std::vector, whose
// memory is not failed here; what is failed is the packet, its holder's counter, the id lists
// of the decoded entries and the package records of the rebuild.
namespace {

constexpr uint32_t kPeer = 0x0B004D0Au;  // 10.77.0.11

const Stamp kOldStamp{2026, 3, 0, 1, 8, 0, 0, 0};
const Stamp kNewStamp{2026, 3, 0, 1, 9, 0, 0, 0};

class AgentAllocTest : public ::testing::Test {
protected:
    void TearDown() override { g_PackageCatalog.ClearAll(); }

    AgentPorts Ports() {
        AgentPorts ports{};
        ports.names = &names;
        ports.localSubnets = [] { return std::vector<os::Ipv4Subnet>{{0x00004D0Au, 0x00FFFFFFu}}; };
        ports.signalRebuild = [this] { ++rebuilds; };
        ports.readBarId = [](uint32_t&) { return false; };
        ports.cfg = &cfg;
        return ports;
    }

    static std::vector<uint8_t> List(const Stamp& stamp,
                                     const std::vector<std::vector<uint32_t>>& entries,
                                     uint32_t minRun) {
        return EffectMenuListBytes(stamp, entries, minRun);
    }

    static CPackageInfo Package(uint32_t id, const char* exePath, uint8_t flag = 0) {
        CPackageInfo info;
        info.m_dwId = id;
        std::strncpy(info.m_szExePath, exePath, sizeof info.m_szExePath - 1);
        info.m_byFlag = flag;
        info.m_strText17.SetText("kept with the record");
        return info;
    }

    FakeNameService names;
    CDNCfg cfg;
    std::atomic<int> rebuilds{0};
};

TEST_F(AgentAllocTest, ReceivedListIsTakenWholeOrNotAtAll) {
    const std::vector<EffectMenuItem> oldItems = {{7, 1, 2, kOldStamp, {70, 71}}};
    const std::vector<std::vector<uint32_t>> ids = {{1, 2}, {}, {3, 4, 5}};
    const std::vector<uint8_t> datagram = List(kNewStamp, ids, 42);
    std::vector<EffectMenuItem> newItems;
    for (size_t i = 0; i < ids.size(); ++i) {
        newItems.push_back({static_cast<uint32_t>(i + 1),
                            static_cast<uint32_t>(100 + i),
                            static_cast<uint32_t>(200 + i),
                            {},
                            ids[i]});
    }
    std::unique_ptr<CNetBarManage> agent;
    int dropped = 0;
    int points = SweepAllocationFailures(
        [&] {
            agent = std::make_unique<CNetBarManage>(Ports());
            agent->WithList([&](std::vector<EffectMenuItem>& items, Stamp& stamp) {
                items = oldItems;
                stamp = kOldStamp;
            });
            rebuilds = 0;
        },
        [&] {
            return agent->HandleDatagram(datagram.data(), static_cast<int>(datagram.size()),
                                         {kPeer, 18181});
        },
        [&](bool, bool injected) {
            if (rebuilds == 0) {
                // Not taken: the old list, its stamp and the minimum run time stay as they were.
                EXPECT_TRUE(injected);
                EXPECT_EQ(agent->EffectMenu(), oldItems);
                EXPECT_EQ(agent->MenuStamp(), kOldStamp);
                EXPECT_EQ(agent->MinRunSeconds(), CNetBarManage::kDefaultMinRunSeconds);
                ++dropped;
                return;
            }
            EXPECT_EQ(rebuilds, 1);
            EXPECT_EQ(agent->EffectMenu(), newItems);
            EXPECT_EQ(agent->MenuStamp(), kNewStamp);
            EXPECT_EQ(agent->MinRunSeconds(), 42u);
            EXPECT_FALSE(agent->AwaitingList());
        });
    // The packet, its holder's counter and the two non-empty id lists.
    EXPECT_GE(points, 4);
    EXPECT_GT(dropped, 0);
    RecordProperty("allocation_points", points);
}

TEST_F(AgentAllocTest, RebuildGivesTheSameTableWhateverAllocationFails) {
    TVarLengthField<CPackageInfo, 0, 0> records;
    ASSERT_TRUE(records.Resize(4));
    records[0] = Package(1, "D:\\Games\\Foo\\Foo.exe");
    records[1] = Package(2, "E:\\Other\\Foo.exe");
    records[2] = Package(3, "Bar.exe");
    records[3] = Package(4, "C:\\Hidden\\Hidden.exe", CPackageInfo::kFlagNotWatched);
    g_PackageCatalog.ReplaceAll(records);
    CNetBarManage agent(Ports());
    agent.WithList([](std::vector<EffectMenuItem>& items, Stamp&) {
        items = {EffectMenuItem{1, 10, 20, {}, {1, 4, 99}},
                 EffectMenuItem{2, 11, 21, {}, {2, 3, 1}}};
    });
    const CWatchMap expected = {{"Foo.exe", {0, 1, 10, 20, 0}}, {"Bar.exe", {0, 3, 11, 21, 0}}};
    CWatchMap watched;
    int points = SweepAllocationFailures(
        [&] {
            watched = {{"Stale.exe", WatchEntry{}}};
        },
        [&] { return agent.BuildWatchList(watched); },
        [&](uint32_t count, bool) {
            // Only a record's variable texts can go missing in a failed copy, and the rebuild
            // reads none of them.
            EXPECT_EQ(count, 2u);
            EXPECT_EQ(watched, expected);
            // The catalog's own records are untouched.
            EXPECT_EQ(g_PackageCatalog.GetCount(), 4u);
            g_PackageCatalog.ForEach([](const CPackageInfo& info) {
                EXPECT_EQ(info.m_strText17.Text(), "kept with the record") << info.m_dwId;
            });
        });
    EXPECT_GT(points, 0);
    RecordProperty("allocation_points", points);
}

}  // namespace
