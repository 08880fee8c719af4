#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "TempDir.h"
#include "TestBytes.h"
#include "TraceCapture.h"
#include "fakes/EffectMenuListBytes.h"
#include "fakes/FakeNameService.h"
#include "fakes/FakeUdpSocket.h"
#include "net/CompareStamp.h"
#include "net/NetBarManage.h"
#include "protocol/StampText.h"

namespace {

constexpr uint32_t kPeer = 0x0B004D0Au;      // 10.77.0.11
constexpr uint32_t kServer = 0x01004D0Au;    // 10.77.0.1
constexpr uint32_t kStranger = 0x0100A8C0u;  // 192.168.0.1

// One agent wired to fakes: a socket the test feeds (the server's sockets share another), a
// name service that knows the report server, the café LAN 10.77.0.0/24, a configuration file
// naming the server, a clock at 2026-12-18 12:00.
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
            ++sockets;
            return std::make_unique<FakeUdpSocket>(sockets == 1 ? net : serverNet);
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
        ports.wallClock = [] { return kClock; };
        ports.errorPauseMs = 200;
        ports.serverAnswerMs = 2000;
        ports.serverRetryMs = {};
        return ports;
    }

    CNetBarManage& Agent() {
        if (!agent) {
            sockets = 0;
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

    // True when the datagram was taken, not dropped.
    bool Handle(const std::vector<uint8_t>& bytes, uint32_t from, uint16_t port = 18181) {
        uint64_t dropped = Agent().Dropped();
        Agent().HandleDatagram(bytes.data(), static_cast<int>(bytes.size()), {from, port});
        return Agent().Dropped() == dropped;
    }

    // One query cycle whose server request gets `answer` from `from` (nothing when empty);
    // returns once the server query has ended.
    void CycleWithServer(const std::vector<uint8_t>& answer, os::SockAddrV4 from) {
        uint64_t requests = Agent().ServerQuery().Requests();
        size_t sent = serverNet->Sent().size();
        Agent().QueryEffectMenu();
        ASSERT_TRUE(serverNet->WaitFor(sent + 1));
        ASSERT_TRUE(WaitUntil([&] { return Agent().ServerQuery().Requests() == requests + 1; }));
        if (!answer.empty()) {
            uint64_t answers = Agent().ServerQuery().Answers();
            uint64_t dropped = Agent().ServerQuery().Dropped();
            serverNet->Deliver(answer, from);
            ASSERT_TRUE(WaitUntil([&] {
                return Agent().ServerQuery().Answers() > answers ||
                       Agent().ServerQuery().Dropped() > dropped;
            }));
        }
    }

    template <typename Condition>
    static bool WaitUntil(Condition condition) {
        for (int i = 0; i < 1000 && !condition(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return condition();
    }

    static constexpr std::chrono::system_clock::time_point kClock =
        std::chrono::sys_days(std::chrono::year(2026) / 12 / 18) + std::chrono::hours(12);

    TempDir dir;
    FakeNameService names;
    CDNCfg cfg;
    std::shared_ptr<FakeUdpNetwork> net = std::make_shared<FakeUdpNetwork>();
    std::shared_ptr<FakeUdpNetwork> serverNet = std::make_shared<FakeUdpNetwork>();
    std::atomic<int> sockets{0};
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
        sockets = 0;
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

TEST_F(AgentTest, TheServerIsAskedFromASocketOfItsOwn) {
    ASSERT_TRUE(Agent().Init());
    Agent().QueryEffectMenu();
    ASSERT_TRUE(serverNet->WaitFor(1));
    std::vector<uint8_t> request =
        Hex("00 00 00 00 00 00 00 0F 00 00 00 20 00 BA C8 AD" + std::string(32, '0'));
    auto sent = net->Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].bytes, request);
    EXPECT_EQ(sent[0].peer, (os::SockAddrV4{0xFFFFFFFFu, 18181}));
    // An ephemeral port of the system's choice.
    EXPECT_EQ(serverNet->bound, (os::SockAddrV4{0, 0}));
    ASSERT_EQ(serverNet->Sent().size(), 1u);
    EXPECT_EQ(serverNet->Sent()[0].bytes, request);
    EXPECT_EQ(serverNet->Sent()[0].peer, (os::SockAddrV4{kServer, 18811}));
}

TEST_F(AgentTest, ALanListIsTakenAtOnceAndTheServerIsAskedAllTheSame) {
    ASSERT_TRUE(Agent().Init());
    // The list comes from a peer while the cycle waits, after its broadcast.
    std::thread query([&] { Agent().QueryEffectMenu(); });
    EXPECT_TRUE(net->WaitFor(1));
    net->Deliver(List(kStamp1, {{1, 2}}), {kPeer, 18181});
    EXPECT_TRUE(WaitUntil([&] { return Agent().MenuStamp() == kStamp1; }));
    query.join();
    ASSERT_TRUE(serverNet->WaitFor(1));
    // The request carries the stamp of the list held.
    auto sent = serverNet->Sent();
    EXPECT_EQ(std::vector<uint8_t>(sent[0].bytes.begin() + 16, sent[0].bytes.begin() + 18),
              Hex("07 EA"));
}

TEST_F(AgentTest, AnUnansweredServerIsAskedAgainUntilItAnswers) {
    AgentPorts ports = Ports();
    ports.serverAnswerMs = 50;
    ports.serverRetryMs = {40, 80};
    sockets = 0;
    agent = std::make_unique<CNetBarManage>(ports);
    ASSERT_TRUE(Agent().Init());
    Agent().QueryEffectMenu();
    ASSERT_TRUE(serverNet->WaitFor(3));
    // A new socket for each try; after the last one, nothing until the next cycle.
    EXPECT_TRUE(WaitUntil([&] { return sockets == 4; }));
    EXPECT_EQ(serverNet->Sent().size(), 3u);

    ports.serverAnswerMs = 2000;
    agent.reset();
    sockets = 0;
    agent = std::make_unique<CNetBarManage>(ports);
    ASSERT_TRUE(Agent().Init());
    CycleWithServer(List(kStamp1, {{1}}), {kServer, 18811});
    EXPECT_EQ(Agent().MenuStamp(), kStamp1);
    EXPECT_EQ(Agent().ServerQuery().Requests(), 1u);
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

// Stamps are times in UTC, and the trace says so wherever it shows one.
TEST_F(AgentTest, TracedStampsAreMarkedUtc) {
    TraceCapture trace;
    EXPECT_TRUE(Handle(List(kStamp1, {{1}}), kPeer));
    EXPECT_TRUE(Handle(List(kStamp1, {{1}}), kPeer));
    EXPECT_TRUE(Handle(List(Stamp{2026, 12, 4, 31, 8, 0, 0, 0}, {{1}}), kPeer));
    EXPECT_EQ(TraceCapture::StartingWith(trace.Take(), "list stamp"),
              (std::vector<std::string>{
                  "list stamp 2026-12-17 20:00:00.000 UTC",
                  "list stamp 2026-12-17 20:00:00.000 UTC, held stamp 2026-12-17 20:00:00.000 "
                  "UTC: only a later stamp is taken",
                  "list stamp 2026-12-31 08:00:00.000 UTC lies more than a day after the PC's "
                  "clock",
                  "list stamp 2026-12-31 08:00:00.000 UTC, held stamp 2026-12-17 20:00:00.000 "
                  "UTC: only a later stamp is taken"}));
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

TEST_F(AgentTest, StrangersAreDroppedAndTheServerIsHeardOnlyOnItsSocket) {
    names.hosts["report.example"] = {kStranger};  // outside the LAN, as on the Internet
    ASSERT_TRUE(Agent().Init());
    ASSERT_TRUE(Handle(List(kStamp1, {{1}}), kPeer));
    EXPECT_FALSE(Handle(Request(), kStranger));
    EXPECT_FALSE(Handle(List(kStamp2, {{2}}), kStranger));
    EXPECT_FALSE(Handle(List(kStamp1, {}), 0));
    // Even right after a server request, a list from the server's address and port on the
    // broadcast port is a stranger's: every LAN host sees when it is due.
    CycleWithServer({}, {});
    EXPECT_FALSE(Handle(List(kStamp2, {{2}}), kStranger, 18811));
    EXPECT_EQ(net->Sent().size(), 1u);  // the cycle's broadcast
    EXPECT_EQ(Agent().MenuStamp(), kStamp1);
    EXPECT_EQ(Agent().Dropped(), 4u);
}

TEST_F(AgentTest, UnresolvableServerGetsNothing) {
    ASSERT_TRUE(Agent().Init());
    names.hosts["report.example"] = {};  // it resolves for the choice, but has no address
    Agent().QueryEffectMenu();
    EXPECT_TRUE(WaitUntil([&] { return Agent().ServerQuery().Tries() == 1; }));
    auto sent = net->Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].peer, (os::SockAddrV4{0xFFFFFFFFu, 18181}));
    EXPECT_TRUE(serverNet->Sent().empty());
}

TEST_F(AgentTest, BadDatagramsAreDroppedAndCounted) {
    std::vector<uint8_t> seventeen = List(kStamp1, {});
    seventeen[15] = 17;
    const std::vector<uint8_t> cases[] = {
        Hex("00 00 00 00 00 00 00 10 00 00 00"),           // 11 bytes
        Hex("00 00 00 00 00 00 00 11 00 00 00 0C"),        // command 17
        seventeen,                                         // list count 17
        Hex("00 00 00 00 00 00 00 0F 00 00 00 20 00 00"),  // request cut short
        {},                                                // empty
    };
    for (const std::vector<uint8_t>& c : cases) {
        EXPECT_FALSE(Handle(c, kPeer)) << Agent().Dropped();
    }
    EXPECT_EQ(Agent().Dropped(), std::size(cases));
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
    // Neither an empty datagram nor a cut request holds the loop up.
    net->Deliver({}, {kPeer, 18181});
    net->Deliver(Hex("00 00 00 00 00 00 00 0F 00 00 00 20"), {kPeer, 18181});
    net->Deliver(Request(), {kPeer, 50001});
    ASSERT_TRUE(net->WaitFor(2));
    Agent().Stop();
    Agent().Stop();
    EXPECT_TRUE(Agent().EffectMenu().empty());
}

TEST_F(AgentTest, ListsWhoseStampIsNoRealTimeOrLaterThanTomorrowAreRefused) {
    struct Case {
        Stamp stamp;
        bool real;        // a real date and time
        bool fromLan;     // taken from a peer (the clock is at 2026-12-18 12:00)
        bool fromServer;  // taken from the report server
    };
    const Case cases[] = {
        {{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, false, false, false},
        {{0, 12, 0, 31, 0, 0, 0, 0}, false, false, false},
        {{1600, 12, 0, 31, 23, 59, 59, 999}, false, false, false},
        {{1601, 1, 0, 1, 0, 0, 0, 0}, true, true, true},
        {{2026, 0, 0, 1, 0, 0, 0, 0}, false, false, false},
        {{2026, 13, 0, 1, 0, 0, 0, 0}, false, false, false},
        {{2026, 1, 7, 1, 0, 0, 0, 0}, false, false, false},
        {{2026, 1, 6, 0, 0, 0, 0, 0}, false, false, false},
        {{2026, 1, 6, 32, 0, 0, 0, 0}, false, false, false},
        {{2026, 1, 6, 31, 24, 0, 0, 0}, false, false, false},
        {{2026, 1, 6, 31, 23, 60, 0, 0}, false, false, false},
        {{2026, 1, 6, 31, 23, 59, 60, 0}, false, false, false},
        {{2026, 1, 6, 31, 23, 59, 59, 1000}, false, false, false},
        {{2026, 2, 0, 31, 8, 0, 0, 0}, false, false, false},
        {{2026, 2, 0, 29, 8, 0, 0, 0}, false, false, false},
        {{2026, 4, 0, 31, 8, 0, 0, 0}, false, false, false},
        {{1900, 2, 0, 29, 8, 0, 0, 0}, false, false, false},
        {{2024, 2, 0, 29, 8, 0, 0, 0}, true, true, true},
        {{2000, 2, 0, 29, 8, 0, 0, 0}, true, true, true},
        {{2100, 2, 1, 29, 0, 0, 0, 0}, false, false, false},
        {{2028, 2, 2, 29, 0, 0, 0, 0}, true, false, true},
        {{2026, 11, 6, 30, 23, 59, 59, 999}, true, true, true},
        {{2026, 12, 6, 19, 12, 0, 0, 0}, true, true, true},   // a day after the clock
        {{2026, 12, 6, 19, 12, 0, 0, 1}, true, false, true},  // and a millisecond
        {{2026, 12, 6, 31, 23, 59, 59, 999}, true, false, true},
        {{30827, 12, 6, 31, 23, 59, 59, 999}, true, false, true},
        {{30828, 1, 0, 1, 0, 0, 0, 0}, false, false, false},
    };
    names.hosts["report.example"] = {kStranger};
    for (const Case& c : cases) {
        SCOPED_TRACE(StampText(c.stamp));
        EXPECT_EQ(StampInRange(c.stamp), c.real);
        agent.reset();
        EXPECT_TRUE(Handle(List(c.stamp, {{1}}, 0), kPeer));
        EXPECT_EQ(Agent().MenuStamp() == c.stamp, c.fromLan);
        // A refused list counts as no newer one.
        EXPECT_EQ(Agent().AwaitingList(), !c.fromLan);

        agent.reset();
        ASSERT_TRUE(Agent().Init());
        CycleWithServer(List(c.stamp, {{1}}, 0), {kStranger, 18811});
        EXPECT_EQ(Agent().MenuStamp() == c.stamp, c.fromServer);
    }
}

// The report server's answer, and only the one that comes to the socket of its request, settles
// the list whatever its stamp; the peers that still hold an overruled list cannot hand it back,
// and a later LAN list below it still spreads.
TEST_F(AgentTest, TheServersAnswerSettlesTheList) {
    names.hosts["report.example"] = {kStranger};  // outside the LAN, as on the Internet
    ASSERT_TRUE(Agent().Init());
    const Stamp forged{2026, 12, 5, 19, 11, 0, 0, 0};  // within a day of the clock
    const Stamp published{2026, 12, 5, 18, 9, 0, 0, 0};
    const Stamp next{2026, 12, 5, 18, 10, 0, 0, 0};
    ASSERT_TRUE(Handle(List(forged, {{66}}, 0), kPeer));
    EXPECT_TRUE(Agent().ListFromLan());

    // On the request's socket, a list from the server's address but another port, or from
    // another address, is dropped.
    std::vector<uint8_t> answer = List(published, {{1}});
    CycleWithServer(answer, {kStranger, 53});
    CycleWithServer(answer, {kPeer, 18811});
    EXPECT_EQ(Agent().MenuStamp(), forged);
    EXPECT_EQ(Agent().ServerQuery().Dropped(), 2u);

    CycleWithServer(answer, {kStranger, 18811});
    EXPECT_EQ(Agent().MenuStamp(), published);
    EXPECT_FALSE(Agent().ListFromLan());
    EXPECT_EQ(Agent().MinRunSeconds(), 10u);
    EXPECT_EQ(rebuilds, 2);

    // No flip back: the forged list, or one later still, from the peers that hold it.
    for (const Stamp& s : {forged, Stamp{2026, 12, 5, 19, 11, 30, 0, 0}}) {
        EXPECT_TRUE(Handle(List(s, {{66}}, 0), kPeer));
        EXPECT_EQ(Agent().MenuStamp(), published);
    }
    // A list published after it and learnt from a peer first is taken.
    EXPECT_TRUE(Handle(List(next, {{2}}), kPeer));
    EXPECT_EQ(Agent().MenuStamp(), next);

    // Under the same stamp as the list held, the server's list replaces it when it differs and
    // only confirms it when it does not.
    CycleWithServer(List(next, {{3}}), {kStranger, 18811});
    EXPECT_FALSE(Agent().ListFromLan());
    EXPECT_EQ(Agent().EffectMenu()[0].m_vecPkgId, (std::vector<uint32_t>{3}));
    EXPECT_EQ(rebuilds, 4);
    CycleWithServer(List(next, {{3}}), {kStranger, 18811});
    EXPECT_EQ(rebuilds, 4);
    // An earlier list from the server replaces its own later one: the operator went back.
    CycleWithServer(answer, {kStranger, 18811});
    EXPECT_EQ(Agent().MenuStamp(), published);
    EXPECT_EQ(rebuilds, 5);
    // Once the server itself passes the overruled stamp, LAN lists beyond it count again.
    CycleWithServer(List(forged, {{4}}), {kStranger, 18811});
    const Stamp later{2026, 12, 5, 19, 11, 30, 0, 0};
    EXPECT_TRUE(Handle(List(later, {{5}}), kPeer));
    EXPECT_EQ(Agent().MenuStamp(), later);
}

// What no longer makes the agent pause, and what is never answered.
TEST_F(AgentTest, NothingMutesItAndBroadcastSourcesGetNoAnswer) {
    names.hosts["report.example"] = {kStranger};  // a server outside the LAN
    ASSERT_TRUE(Agent().Init());
    ASSERT_TRUE(Handle(List(kStamp1, {{1}}), kPeer));
    std::vector<uint8_t> cutList = List(kStamp2, {{2}});
    cutList.resize(cutList.size() - 2);
    std::vector<uint8_t> cutRequest = Request();
    cutRequest.resize(20);
    constexpr int kTooLong = os::IUdpSocket::kTooLong;
    struct Case {
        std::vector<uint8_t> bytes;
        int size;  // the size the socket reports
        uint32_t from;
        uint16_t port;
    };
    const Case cases[] = {
        {{}, 0, kStranger, 18181},
        {{}, kTooLong, kStranger, 18181},
        {cutList, 0, kStranger, 53},
        {Request(), 0, 0xFFFFFFFFu, 18181},  // the limited broadcast
        {Request(), 0, 0xFF004D0Au, 18181},  // the subnet's broadcast
        {Request(), 0, 0x00004D0Au, 18181},  // the subnet's address
        {Request(), 0, 0, 18181},
        {Request(), 0, 0xFFFFFF7Fu, 18181},  // loopback's broadcast
        {Request(), 0, kStranger, 18811},
        {{}, 0, kPeer, 18181},
        {{}, kTooLong, kPeer, 18181},
        {cutRequest, 0, kPeer, 18181},
        {cutList, 0, kStranger, 18811},
    };
    for (const Case& c : cases) {
        int size = c.size != 0 ? c.size : static_cast<int>(c.bytes.size());
        Agent().HandleDatagram(c.bytes.data(), size, {c.from, c.port});
    }
    EXPECT_EQ(Agent().Dropped(), std::size(cases));
    EXPECT_TRUE(net->Sent().empty());
    EXPECT_EQ(Agent().MenuStamp(), kStamp1);

    // Through the receive loop: a flood of empty datagrams, from outside and from the LAN,
    // costs no pause, so the peer's request behind it is answered at once (a pause would hold
    // it past the stop).
    for (int i = 0; i < 300; ++i) {
        net->Deliver({}, {i % 2 == 0 ? kStranger : kPeer, 18181});
    }
    net->Deliver(Request(), {kPeer, 18181});
    ASSERT_TRUE(net->WaitFor(1));
}

TEST_F(AgentTest, AnswersThatWouldWaitAreDroppedAndCounted) {
    ASSERT_TRUE(Agent().Init());
    ASSERT_TRUE(Handle(List(kStamp1, {{1}}), kPeer));
    net->sendBufferFull = true;
    for (uint32_t i = 0; i < 3; ++i) {
        net->Deliver(Request(), {kPeer + (i << 24), 18181});
    }
    ASSERT_TRUE(WaitUntil([&] { return Agent().AnswersNotSent() == 3; }));
    net->sendBufferFull = false;
    net->Deliver(Request(), {kPeer, 18181});
    ASSERT_TRUE(net->WaitFor(1));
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

// Requests forged from many sources: the agent's answers stay within its budget, a peer asking
// once a second is answered as long as the sources together ask less often than the budget
// refills, and a peer that asks for the first time is answered from the reserve.
TEST_F(AgentTest, AnswersToAllSourcesTogetherAreLimited) {
    CAnswerLimit limit;
    uint32_t t = 1000;
    auto forged = [](uint32_t i) { return 0x00004D0Au | ((100 + i % 100) << 24); };
    int answered = 0;
    // 40 sources asking once a second each for 20 s.
    for (uint32_t second = 0; second < 20; ++second) {
        for (uint32_t i = 0; i < 40; ++i) {
            answered += limit.Allow(forged(i), t + second * 1000 + i * 25) ? 1 : 0;
        }
    }
    t += 20000;
    // The budget and the reserve for the 40 first requests, then 2 a second.
    EXPECT_LE(answered, 2 * static_cast<int>(CAnswerLimit::kTotalBurst) + 2 * 20);
    EXPECT_TRUE(limit.Allow(kPeer, t));  // a fresh source
    EXPECT_TRUE(limit.Allow(kPeer + 0x01000000u, t));

    // Without a flood, a peer asking once a second is always answered.
    CAnswerLimit quiet;
    for (uint32_t second = 0; second < 60; ++second) {
        EXPECT_TRUE(quiet.Allow(kPeer, t + second * 1000)) << second;
    }
}

}  // namespace
