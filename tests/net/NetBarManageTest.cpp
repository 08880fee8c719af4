#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "TempDir.h"
#include "TestBytes.h"
#include "fakes/EffectMenuListBytes.h"
#include "fakes/FakeNameService.h"
#include "fakes/FakeUdpSocket.h"
#include "net/CompareStamp.h"
#include "net/NetBarManage.h"

namespace {

constexpr uint32_t kPeer = 0x0B004D0Au;      // 10.77.0.11
constexpr uint32_t kServer = 0x01004D0Au;    // 10.77.0.1
constexpr uint32_t kStranger = 0x0100A8C0u;  // 192.168.0.1

// One agent wired to fakes: a socket the test feeds, a name service that knows the report
// server, the café LAN 10.77.0.0/24, a configuration file naming the server.
class AgentTest : public ::testing::Test {
protected:
    void SetUp() override {
        names.hosts["report.example"] = {kServer};
        WriteConfig("[OrvaneDetect]\r\nReportSvr=report.example:18811\r\n");
    }
    void TearDown() override {
        if (agent) {
            agent->Stop();
        }
    }

    void WriteConfig(const std::string& text) {
        dir.Write("pvoDNcfg.ini", std::vector<uint8_t>(text.begin(), text.end()));
    }

    AgentPorts Ports() {
        AgentPorts ports{};
        ports.createSocket = [this]() -> std::unique_ptr<os::IUdpSocket> {
            return std::make_unique<FakeUdpSocket>(net);
        };
        ports.names = &names;
        ports.localSubnets = [] {
            return std::vector<os::Ipv4Subnet>{{0x00004D0Au, 0x00FFFFFFu}, {0x0100007Fu, 0xFFu}};
        };
        ports.signalRebuild = [this] { ++rebuilds; };
        ports.readBarId = [this](uint32_t& barId) {
            barId = 7;
            return hasBarId.load();
        };
        ports.cfg = &cfg;
        ports.cfgPaths = {dir.File("pvoDNcfg.ini")};
        ports.tickCount = [this] { return now.load(); };
        ports.answerWaitMs = 300;
        ports.errorPauseMs = 200;
        ports.serverAnswerMs = 2000;
        return ports;
    }

    CNetBarManage& Agent() {
        if (!agent) {
            agent = std::make_unique<CNetBarManage>(Ports());
        }
        return *agent;
    }

    static std::vector<uint8_t> List(Stamp stamp, std::vector<std::vector<uint32_t>> entries,
                                     uint32_t minRun = 10) {
        return EffectMenuListBytes(stamp, entries, minRun);
    }

    static std::vector<uint8_t> Request(uint32_t barId = 1) {
        CfgUpdateReqPacket p;
        p.m_Data.m_dwBarId = barId;
        std::vector<uint8_t> bytes;
        EXPECT_TRUE(EncodePacketForSend(p, bytes));
        return bytes;
    }

    bool Handle(const std::vector<uint8_t>& bytes, uint32_t from, uint16_t port = 18181) {
        return Agent().HandleDatagram(bytes.data(), static_cast<int>(bytes.size()), {from, port});
    }

    TempDir dir;
    FakeNameService names;
    CDNCfg cfg;
    std::shared_ptr<FakeUdpNetwork> net = std::make_shared<FakeUdpNetwork>();
    std::atomic<int> rebuilds{0};
    std::atomic<bool> hasBarId{false};
    std::atomic<uint32_t> now{5000};
    // Last: the agent's threads use the members above until it is stopped.
    std::unique_ptr<CNetBarManage> agent;
};

const Stamp kStamp1{2026, 12, 4, 17, 20, 0, 0, 0};
const Stamp kStamp2{2026, 12, 4, 17, 20, 0, 0, 1};

TEST_F(AgentTest, InitBindsTheBroadcastPortAndReadsTheIdentity) {
    ASSERT_TRUE(Agent().Init());
    EXPECT_EQ(net->bound, (os::SockAddrV4{0, 18181}));
    EXPECT_TRUE(net->broadcast);
    EXPECT_EQ(Agent().BarId(), 12241069u);

    agent.reset();
    hasBarId = true;
    WriteConfig("[OrvaneDetect]\r\nReportSvr=report.example\r\nBroadcastPort=7000\r\n");
    ASSERT_TRUE(Agent().Init());
    EXPECT_EQ(net->bound.port, 7000);
    EXPECT_EQ(Agent().BarId(), 7u);
}

TEST_F(AgentTest, ABusyPortIsTriedAgainAFewTimes) {
    for (int busy : {2, 3}) {
        agent.reset();
        net->busyBinds = busy;
        AgentPorts ports = Ports();
        ports.bindRetryMs = {10, 20};
        agent = std::make_unique<CNetBarManage>(ports);
        EXPECT_EQ(agent->Init(), busy == 2) << busy;
        EXPECT_EQ(net->busyBinds, 0);
    }
}

TEST_F(AgentTest, InitFailsWithoutAReportServer) {
    names.hosts.clear();  // neither the configured server nor the defaults resolve
    EXPECT_FALSE(Agent().Init());
    Agent().Stop();
    EXPECT_EQ(net->bound.port, 0);  // no socket was made
}

TEST_F(AgentTest, SilentLanMeansExactlyOneServerRequest) {
    ASSERT_TRUE(Agent().Init());
    Agent().QueryEffectMenu();
    auto sent = net->Sent();
    ASSERT_EQ(sent.size(), 2u);
    std::vector<uint8_t> request =
        Hex("00 00 00 00 00 00 00 0F 00 00 00 20 00 BA C8 AD" + std::string(32, '0'));
    EXPECT_EQ(sent[0].bytes, request);
    EXPECT_EQ(sent[0].peer, (os::SockAddrV4{0xFFFFFFFFu, 18181}));
    EXPECT_EQ(sent[1].bytes, request);
    EXPECT_EQ(sent[1].peer, (os::SockAddrV4{kServer, 18811}));
}

TEST_F(AgentTest, NewerLanListKeepsTheServerOutAndAnEqualOneDoesNot) {
    ASSERT_TRUE(Agent().Init());
    // Each list comes from a peer while the cycle waits, after its broadcast.
    auto cycleWithAnswer = [&](std::vector<uint8_t> answer, size_t sentBefore) {
        std::thread query([&] { Agent().QueryEffectMenu(); });
        EXPECT_TRUE(net->WaitFor(sentBefore + 1));
        net->Deliver(std::move(answer), {kPeer, 18181});
        query.join();
    };
    cycleWithAnswer(List(kStamp1, {{1, 2}}), 0);
    EXPECT_EQ(net->Sent().size(), 1u);  // the broadcast only
    EXPECT_EQ(Agent().MenuStamp(), kStamp1);

    cycleWithAnswer(List(kStamp1, {{9}}), 1);
    auto sent = net->Sent();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[2].peer.addr, kServer);
    // The request carries the stamp of the list held.
    EXPECT_EQ(std::vector<uint8_t>(sent[2].bytes.begin() + 16, sent[2].bytes.begin() + 18),
              Hex("07 EA"));
}

TEST_F(AgentTest, ListsAreTakenOnlyWhenNewer) {
    EXPECT_TRUE(Handle(List(kStamp1, {{1, 2}, {3}}, 42), kPeer));
    EXPECT_EQ(rebuilds, 1);
    EXPECT_FALSE(Agent().AwaitingList());
    EXPECT_EQ(Agent().MinRunSeconds(), 42u);
    ASSERT_EQ(Agent().EffectMenu().size(), 2u);
    EXPECT_EQ(Agent().EffectMenu()[0].m_vecPkgId, (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(Agent().EffectMenu()[1].m_dwClassId, 201u);

    Stamp otherWeekday = kStamp1;
    otherWeekday.wDayOfWeek = 6;
    for (const Stamp& s : {kStamp1, otherWeekday, Stamp{2025, 12, 0, 31, 23, 59, 59, 999}}) {
        EXPECT_TRUE(Handle(List(s, {}), kPeer));
        EXPECT_TRUE(Agent().AwaitingList());
        EXPECT_EQ(Agent().EffectMenu().size(), 2u);
    }
    EXPECT_TRUE(Handle(List(kStamp2, {}, 5), kPeer));  // one millisecond later, no entries
    EXPECT_EQ(rebuilds, 2);
    EXPECT_TRUE(Agent().EffectMenu().empty());
    EXPECT_EQ(Agent().MinRunSeconds(), 5u);
}

TEST_F(AgentTest, CompareStampSkipsTheDayOfWeek) {
    struct Case {
        Stamp a;
        Stamp b;
        int result;
    };
    const Case cases[] = {
        {kStamp1, kStamp1, 0},
        {kStamp2, kStamp1, 1},
        {{2026, 1, 0, 1, 0, 0, 0, 0}, {2025, 12, 0, 31, 0, 0, 0, 0}, 1},
        {{2026, 5, 1, 5, 0, 0, 0, 0}, {2026, 5, 2, 5, 0, 0, 0, 0}, 0},
        {{0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 1}, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CompareStamp(c.a, c.b), c.result);
        EXPECT_EQ(CompareStamp(c.b, c.a), -c.result);
    }
}

TEST_F(AgentTest, PeersAreAnsweredToTheirSourceWithTheListHeld) {
    ASSERT_TRUE(Agent().Init());
    Handle(Request(), kPeer, 40000);
    EXPECT_TRUE(net->Sent().empty());  // no list yet: no answer, no pause

    ASSERT_TRUE(Handle(List(kStamp1, {{1, 2}, {3}, {}}, 42), kPeer));
    ASSERT_TRUE(Handle(Request(), kPeer, 40000));
    auto sent = net->Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].peer, (os::SockAddrV4{kPeer, 40000}));
    EXPECT_EQ(sent[0].bytes, List(kStamp1, {{1, 2}, {3}, {}}, 42));
}

TEST_F(AgentTest, StrangersAreDroppedButTheServerIsHeard) {
    ASSERT_TRUE(Agent().Init());
    ASSERT_TRUE(Handle(List(kStamp1, {{1}}), kPeer));
    EXPECT_TRUE(Handle(Request(), kStranger));
    EXPECT_TRUE(Handle(List(kStamp2, {{2}}), kStranger));
    // Before any server has been asked, no source passes for it, not even 0.0.0.0: its bad
    // list is dropped unread, with no pause.
    std::vector<uint8_t> cut = List(kStamp2, {{2}});
    cut.resize(cut.size() - 2);
    EXPECT_TRUE(Handle(cut, 0));
    EXPECT_TRUE(net->Sent().empty());
    EXPECT_EQ(Agent().MenuStamp(), kStamp1);

    // Once the server has been asked, its answers are taken even from outside the LAN.
    names.hosts["report.example"] = {kStranger};
    Agent().QueryEffectMenu();
    EXPECT_TRUE(Handle(List(kStamp2, {{2}}), kStranger, 18811));
    EXPECT_EQ(Agent().MenuStamp(), kStamp2);
    EXPECT_TRUE(Handle(Request(), kStranger));  // requests still are not
    EXPECT_EQ(net->Sent().size(), 2u);
}

TEST_F(AgentTest, UnresolvableServerGetsNothing) {
    ASSERT_TRUE(Agent().Init());
    names.hosts["report.example"] = {};  // it resolves for the choice, but has no address
    Agent().QueryEffectMenu();
    auto sent = net->Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].peer.addr, 0xFFFFFFFFu);
    EXPECT_EQ(sent[0].peer.port, 18181);
}

TEST_F(AgentTest, BadDatagramsAreDroppedWithOrWithoutPause) {
    std::vector<uint8_t> seventeen = List(kStamp1, {});
    seventeen[15] = 17;
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool goOn;
    };
    const Case cases[] = {
        {"11 bytes", Hex("00 00 00 00 00 00 00 10 00 00 00"), true},
        {"command 17", Hex("00 00 00 00 00 00 00 11 00 00 00 0C"), true},
        {"list count 17", seventeen, false},
        {"request cut short", Hex("00 00 00 00 00 00 00 0F 00 00 00 20 00 00"), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Handle(c.bytes, kPeer), c.goOn) << c.name;
    }
    EXPECT_EQ(rebuilds, 0);
}

TEST_F(AgentTest, RepliesThatCannotBeBuiltAreNotSent) {
    ASSERT_TRUE(Agent().Init());
    Agent().WithList([](std::vector<EffectMenuItem>& items, Stamp& stamp) {
        stamp = kStamp1;
        items.assign(1, EffectMenuItem{1, 2, 3, {}, std::vector<uint32_t>(1025, 7)});
    });
    Handle(Request(), kPeer);
    Agent().WithList(
        [](std::vector<EffectMenuItem>& items, Stamp&) { items.assign(17, EffectMenuItem{}); });
    Handle(Request(), kPeer);
    EXPECT_TRUE(net->Sent().empty());
    Agent().WithList([](std::vector<EffectMenuItem>& items, Stamp&) {
        items.assign(1, EffectMenuItem{1, 2, 3, {}, std::vector<uint32_t>(1024, 7)});
    });
    Handle(Request(), kPeer);
    EXPECT_EQ(net->Sent().size(), 1u);
}

TEST_F(AgentTest, ReceiveLoopAnswersAndStopsInOrder) {
    ASSERT_TRUE(Agent().Init());
    net->Deliver(List(kStamp1, {{4}}), {kPeer, 18181});
    net->Deliver(Request(), {kPeer, 50000});
    ASSERT_TRUE(net->WaitFor(1));
    EXPECT_EQ(net->Sent()[0].peer.port, 50000);
    // A stop during a long pause ends the loop at once.
    net->Deliver(Hex("00 00 00 00 00 00 00 0F 00 00 00 20"), {kPeer, 18181});
    ASSERT_TRUE(net->WaitFor(1));
    Agent().Stop();
    Agent().Stop();
    EXPECT_TRUE(Agent().EffectMenu().empty());
}

TEST_F(AgentTest, ListsWhoseStampIsNoRealTimeAreRefused) {
    struct Case {
        Stamp stamp;
        bool taken;
    };
    const Case cases[] = {
        {{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, false},
        {{0, 12, 0, 31, 0, 0, 0, 0}, false},
        {{1600, 12, 0, 31, 23, 59, 59, 999}, false},
        {{1601, 1, 0, 1, 0, 0, 0, 0}, true},
        {{2026, 0, 0, 1, 0, 0, 0, 0}, false},
        {{2026, 13, 0, 1, 0, 0, 0, 0}, false},
        {{2026, 1, 7, 1, 0, 0, 0, 0}, false},
        {{2026, 1, 6, 0, 0, 0, 0, 0}, false},
        {{2026, 1, 6, 32, 0, 0, 0, 0}, false},
        {{2026, 2, 2, 31, 0, 0, 0, 0}, false},
        {{2100, 2, 1, 29, 0, 0, 0, 0}, false},
        {{2028, 2, 2, 29, 0, 0, 0, 0}, true},
        {{2026, 1, 6, 31, 24, 0, 0, 0}, false},
        {{2026, 1, 6, 31, 23, 60, 0, 0}, false},
        {{2026, 1, 6, 31, 23, 59, 60, 0}, false},
        {{2026, 1, 6, 31, 23, 59, 59, 1000}, false},
        {{2026, 12, 6, 31, 23, 59, 59, 999}, true},
        {{30827, 12, 6, 31, 23, 59, 59, 999}, true},
        {{30828, 1, 0, 1, 0, 0, 0, 0}, false},
    };
    for (const Case& c : cases) {
        agent.reset();
        EXPECT_TRUE(Handle(List(c.stamp, {{1}}, 0), kPeer));
        EXPECT_EQ(Agent().MenuStamp() == c.stamp, c.taken)
            << c.stamp.wYear << "-" << c.stamp.wMonth;
        EXPECT_EQ(StampInRange(c.stamp), c.taken);
        // A refused list counts as no newer one: the cycle still asks the server.
        EXPECT_EQ(Agent().AwaitingList(), !c.taken);
    }
}

// A LAN list with a later stamp than the report server's loses to the server's answer, and the
// peers that still hold it cannot hand it back; a later LAN list below it still spreads.
TEST_F(AgentTest, TheServersAnswerOverrulesALaterLanList) {
    names.hosts["report.example"] = {kStranger};  // outside the LAN, as on the Internet
    ASSERT_TRUE(Agent().Init());
    const Stamp forged{2099, 1, 0, 1, 0, 0, 0, 0};
    const Stamp published{2026, 12, 0, 18, 9, 0, 0, 0};
    const Stamp next{2026, 12, 0, 19, 9, 0, 0, 0};
    ASSERT_TRUE(Handle(List(forged, {{66}}, 0), kPeer));
    EXPECT_TRUE(Agent().ListFromLan());

    // Before any request, and then from the wrong port, a list from the server is a stranger's.
    std::vector<uint8_t> answer = List(published, {{1}});
    EXPECT_TRUE(Handle(answer, kStranger, 18811));
    Agent().QueryEffectMenu();
    EXPECT_TRUE(Handle(answer, kStranger, 53));
    EXPECT_EQ(Agent().MenuStamp(), forged);

    EXPECT_TRUE(Handle(answer, kStranger, 18811));
    EXPECT_EQ(Agent().MenuStamp(), published);
    EXPECT_FALSE(Agent().ListFromLan());
    EXPECT_EQ(Agent().MinRunSeconds(), 10u);
    EXPECT_EQ(rebuilds, 2);

    // No flip back: the forged list, or one later still, from the peers that hold it.
    for (const Stamp& s : {forged, Stamp{2100, 1, 0, 1, 0, 0, 0, 0}}) {
        EXPECT_TRUE(Handle(List(s, {{66}}, 0), kPeer));
        EXPECT_EQ(Agent().MenuStamp(), published);
    }
    // A list published after it and learnt from a peer first is taken.
    EXPECT_TRUE(Handle(List(next, {{2}}), kPeer));
    EXPECT_EQ(Agent().MenuStamp(), next);

    // One answer per request, and only within its window; a list the server holds under an
    // earlier stamp than one it gave us before does not replace its own.
    Agent().QueryEffectMenu();
    now += 2001;
    EXPECT_TRUE(Handle(answer, kStranger, 18811));  // late: the server is no LAN peer
    EXPECT_EQ(Agent().MenuStamp(), next);
    // Under the same stamp as the LAN list held, the server's list replaces it when it differs
    // and only confirms it when it does not.
    ASSERT_EQ(rebuilds, 3);
    Agent().QueryEffectMenu();
    EXPECT_TRUE(Handle(List(next, {{3}}), kStranger, 18811));
    EXPECT_FALSE(Agent().ListFromLan());
    EXPECT_EQ(Agent().EffectMenu()[0].m_vecPkgId, (std::vector<uint32_t>{3}));
    EXPECT_EQ(rebuilds, 4);
    ASSERT_TRUE(Handle(List(Stamp{2026, 12, 0, 20, 9, 0, 0, 0}, {{3}}), kPeer));
    Agent().QueryEffectMenu();
    EXPECT_TRUE(Handle(List(Stamp{2026, 12, 0, 20, 9, 0, 0, 0}, {{3}}), kStranger, 18811));
    EXPECT_FALSE(Agent().ListFromLan());
    EXPECT_EQ(rebuilds, 5);
    Agent().QueryEffectMenu();
    EXPECT_TRUE(Handle(answer, kStranger, 18811));
    EXPECT_EQ(Agent().MenuStamp(), (Stamp{2026, 12, 0, 20, 9, 0, 0, 0}));
    // Once the server itself passes the overruled stamp, LAN lists beyond it count again.
    const Stamp later{2100, 1, 0, 1, 0, 0, 0, 0};
    Agent().QueryEffectMenu();
    EXPECT_TRUE(Handle(List(forged, {{4}}), kStranger, 18811));
    EXPECT_TRUE(Handle(List(later, {{5}}), kPeer));
    EXPECT_EQ(Agent().MenuStamp(), later);
}

// What no longer makes the agent pause, and what is no longer answered.
TEST_F(AgentTest, StrangersCannotMuteItAndBroadcastSourcesGetNoAnswer) {
    names.hosts["report.example"] = {kStranger};  // a server outside the LAN
    ASSERT_TRUE(Agent().Init());
    ASSERT_TRUE(Handle(List(kStamp1, {{1}}), kPeer));
    Agent().QueryEffectMenu();
    const size_t queries = net->Sent().size();
    std::vector<uint8_t> cutList = List(kStamp2, {{2}});
    cutList.resize(cutList.size() - 2);
    std::vector<uint8_t> cutRequest = Request();
    cutRequest.resize(20);
    constexpr int kTooLong = os::IUdpSocket::kTooLong;
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int size;  // the size the socket reports
        uint32_t from;
        uint16_t port;
        bool goOn;
    };
    const Case cases[] = {
        {"empty from a stranger", {}, 0, kStranger, 18181, true},
        {"too long from a stranger", {}, kTooLong, kStranger, 18181, true},
        {"cut list from the server's address, port 53", cutList, 0, kStranger, 53, true},
        {"request from the limited broadcast", Request(), 0, 0xFFFFFFFFu, 18181, true},
        {"request from the subnet's broadcast", Request(), 0, 0xFF004D0Au, 18181, true},
        {"request from the subnet's address", Request(), 0, 0x00004D0Au, 18181, true},
        {"request from 0.0.0.0", Request(), 0, 0, 18181, true},
        {"request from loopback's broadcast", Request(), 0, 0xFFFFFF7Fu, 18181, true},
        {"request to the server's address", Request(), 0, kStranger, 18811, true},
        // From a source it listens to, a bad datagram still makes it pause.
        {"empty from a peer", {}, 0, kPeer, 18181, false},
        {"too long from a peer", {}, kTooLong, kPeer, 18181, false},
        {"cut request from a peer", cutRequest, 0, kPeer, 18181, false},
        {"cut list from the server", cutList, 0, kStranger, 18811, false},
    };
    for (const Case& c : cases) {
        int size = c.size != 0 ? c.size : static_cast<int>(c.bytes.size());
        EXPECT_EQ(Agent().HandleDatagram(c.bytes.data(), size, {c.from, c.port}), c.goOn) << c.name;
    }
    EXPECT_EQ(net->Sent().size(), queries);
    EXPECT_EQ(Agent().MenuStamp(), kStamp1);

    // Through the receive loop: a flood of empty datagrams from outside costs no pause, so the
    // peer's request behind it is answered at once (a pause would hold it past the stop).
    for (int i = 0; i < 300; ++i) {
        net->Deliver({}, {kStranger, 18181});
    }
    net->Deliver(Request(), {kPeer, 18181});
    ASSERT_TRUE(net->WaitFor(queries + 1));
}

TEST_F(AgentTest, AnswersToOneSourceAreLimited) {
    ASSERT_TRUE(Agent().Init());
    ASSERT_TRUE(Handle(List(kStamp1, {{1}}), kPeer));
    // A peer asking once a second, with some jitter, is always answered.
    for (uint32_t step : {1000u, 900u, 1100u, 1000u, 950u, 1050u, 1000u, 1000u}) {
        now += step;
        Handle(Request(), kPeer, 40000);
    }
    EXPECT_EQ(net->Sent().size(), 8u);
    // A flood with one source gets a few answers, then one a second; other peers are not held.
    now += 5000;
    for (int i = 0; i < 50; ++i) {
        Handle(Request(), kPeer, static_cast<uint16_t>(1000 + i));
    }
    EXPECT_EQ(net->Sent().size(), 8u + CAnswerLimit::kBurst);
    Handle(Request(), kPeer + 0x01000000u);
    EXPECT_EQ(net->Sent().size(), 9u + CAnswerLimit::kBurst);
    now += 1000;
    Handle(Request(), kPeer);
    Handle(Request(), kPeer);
    EXPECT_EQ(net->Sent().size(), 10u + CAnswerLimit::kBurst);
}

}  // namespace
