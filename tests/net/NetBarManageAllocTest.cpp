#include <gtest/gtest.h>

#include <atomic>

#include "AllocSweep.h"
#include "fakes/EffectMenuListBytes.h"
#include "fakes/FakeNameService.h"
#include "net/NetBarManage.h"

// The agent's path that allocates per datagram, run once for each of its allocations with that
// allocation failed. The stored list itself is a std::vector, whose memory is not failed here;
// what is failed is the packet, its holder's counter and the id lists of the decoded entries.
namespace {

constexpr uint32_t kPeer = 0x0B004D0Au;  // 10.77.0.11

const Stamp kOldStamp{2026, 3, 0, 1, 8, 0, 0, 0};
const Stamp kNewStamp{2026, 3, 0, 1, 9, 0, 0, 0};

class AgentAllocTest : public ::testing::Test {
protected:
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
            agent->HandleDatagram(datagram.data(), static_cast<int>(datagram.size()),
                                  {kPeer, 18181});
            return true;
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

}  // namespace
