// One received datagram, handled as the agent's receive loop hands it over. The first input byte
// chooses the source (a peer on the café LAN, the report server's address, which answers on a
// socket of its own, a stranger, the agent's own address) and whether the agent holds a list; the
// rest is the datagram. Every answer the agent sends must go to the source and carry the list it
// holds, and a list it takes must come back unchanged in its answer to the next request from the
// LAN.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "Require.h"
#include "config/DNCfg.h"
#include "config/DefaultSvrs.h"
#include "fakes/FakeNameService.h"
#include "fakes/FakeUdpSocket.h"
#include "net/NetBarManage.h"

namespace {

constexpr uint32_t kPeer = 0x0B004D0Au;      // 10.77.0.11, on the café LAN
constexpr uint32_t kServer = 0x010200C0u;    // 192.0.2.1, outside it
constexpr uint32_t kStranger = 0x0100A8C0u;  // 192.168.0.1
constexpr uint32_t kOwn = 0;                 // the socket is bound to the wildcard address
constexpr uint16_t kPort = 18181;
constexpr uint16_t kServerPort = 18811;
constexpr uint32_t kSources[] = {kPeer, kServer, kStranger, kOwn};
constexpr uint8_t kHoldsList = 0x04;

const Stamp kHeldStamp{2026, 12, 4, 17, 20, 0, 0, 0};

std::shared_ptr<FakeUdpNetwork> g_net;
int g_rebuilds = 0;
// The agent's clock: each input comes long after the one before, so that no answer limit of an
// earlier input holds back the answers of this one.
uint32_t g_now = 0;

// The agent with fakes for every port, brought up once: Init on the fake socket (its receive
// thread waits on the fake for good), then one query cycle to see that it asks the server.
struct Harness {
    FakeNameService names;
    CDNCfg cfg;
    std::unique_ptr<CNetBarManage> agent;

    Harness() {
        g_net = std::make_shared<FakeUdpNetwork>();
        for (const DefaultSvr& svr : DefaultSvrTable()) {
            names.hosts[svr.host] = {kServer};
        }
        AgentPorts ports{};
        ports.createSocket = []() -> std::unique_ptr<os::IUdpSocket> {
            return std::make_unique<FakeUdpSocket>(g_net);
        };
        ports.names = &names;
        ports.localSubnets = [] { return std::vector<os::Ipv4Subnet>{{0x00004D0Au, 0x00FFFFFFu}}; };
        ports.signalRebuild = [] { ++g_rebuilds; };
        ports.readBarId = [](uint32_t&) { return false; };
        ports.cfg = &cfg;
        // No configuration file can be under a device: the built-in servers are used.
        ports.cfgPaths = {"/dev/null/pvoDNcfg.ini"};
        ports.tickCount = [] { return g_now; };
        ports.answerWaitMs = 0;
        ports.serverAnswerMs = 0;  // the server's socket reads nothing of the fake's
        ports.serverRetryMs = {};
        agent = std::make_unique<CNetBarManage>(ports);
        Require(agent->Init(), "the agent starts on the fake socket");
        agent->QueryEffectMenu();
        Require(g_net->WaitFor(2) && TakeSent().size() == 2,
                "one broadcast and one server request");
    }

    ~Harness() {
        agent.reset();
        g_net.reset();
    }

    static std::vector<FakeUdpNetwork::Datagram> TakeSent() {
        std::lock_guard<std::mutex> lock(g_net->mutex);
        std::vector<FakeUdpNetwork::Datagram> sent;
        sent.swap(g_net->sent);
        return sent;
    }
};

Harness& TheHarness() {
    static Harness harness;
    return harness;
}

// Whether `bytes` is one whole list packet carrying exactly the list the agent holds.
bool CarriesHeldList(const std::vector<uint8_t>& bytes, const CNetBarManage& agent) {
    CReadPktStreamData stream(bytes.data(), static_cast<uint32_t>(bytes.size()));
    CPacketHead head;
    if (head.Decode(stream) != 0 || head.m_dwCmd != EffectMenuList::kCmd ||
        head.m_dwLength != bytes.size()) {
        return false;
    }
    EffectMenuListPacket reply(head);
    if (reply.Decode(stream) != 0 || stream.GetRoom() != 0) {
        return false;
    }
    const EffectMenuList& list = reply.m_Data;
    std::vector<EffectMenuItem> items = agent.EffectMenu();
    if (list.m_nCount != static_cast<int32_t>(items.size()) ||
        !(list.m_stStamp == agent.MenuStamp()) || list.m_dwMinRunSeconds != agent.MinRunSeconds()) {
        return false;
    }
    for (size_t i = 0; i < items.size(); ++i) {
        const EffectMenuEntry& entry = list.m_arrEntry[i];
        const unsigned int* ids = entry.m_arrPkgId.GetData();
        EffectMenuItem sent{entry.m_dwEntryId, entry.m_dwLabelId, entry.m_dwClassId,
                            entry.m_stStamp,
                            std::vector<uint32_t>(ids, ids + entry.m_arrPkgId.GetCount())};
        if (!(sent == items[i])) {
            return false;
        }
    }
    return true;
}

// Whether the agent can answer with its list: at most 16 entries of at most kMaxReplyIds ids.
bool ListCanBeSent(const CNetBarManage& agent) {
    std::vector<EffectMenuItem> items = agent.EffectMenu();
    if (items.empty() || items.size() > static_cast<size_t>(EffectMenuList::kMaxEntries)) {
        return false;
    }
    for (const EffectMenuItem& item : items) {
        if (item.m_vecPkgId.size() > CNetBarManage::kMaxReplyIds) {
            return false;
        }
    }
    return true;
}

std::vector<uint8_t> Request() {
    CfgUpdateReqPacket request;
    request.m_Data.m_dwBarId = 1;
    std::vector<uint8_t> bytes;
    Require(EncodePacketForSend(request, bytes), "a request encodes");
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The receive loop hands over at most its buffer.
    if (size < 1 || size > 1 + CNetBarManage::kRecvBufferSize) {
        return 0;
    }
    Harness& h = TheHarness();
    CNetBarManage& agent = *h.agent;
    const uint8_t control = data[0];
    const uint32_t source = kSources[control & 3];
    const os::SockAddrV4 from{source, source == kServer ? kServerPort : kPort};
    g_now += 10000;
    agent.WithList([&](std::vector<EffectMenuItem>& items, Stamp& stamp) {
        if ((control & kHoldsList) != 0) {
            items.assign(1, EffectMenuItem{1, 100, 200, kHeldStamp, {7, 8}});
            stamp = kHeldStamp;
        } else {
            items.clear();
            stamp = {};
        }
    });
    Harness::TakeSent();
    const int rebuilds = g_rebuilds;

    agent.HandleDatagram(data + 1, static_cast<int>(size - 1), from);

    std::vector<FakeUdpNetwork::Datagram> sent = Harness::TakeSent();
    Require(sent.size() <= 1, "one datagram gives at most one answer");
    for (const FakeUdpNetwork::Datagram& d : sent) {
        Require(d.peer == from, "the answer goes to the source");
        Require(from.addr == kPeer, "only the LAN is answered, never the agent itself");
        Require(CarriesHeldList(d.bytes, agent), "the answer carries the list held");
    }
    if (g_rebuilds != rebuilds) {
        std::vector<uint8_t> request = Request();
        agent.HandleDatagram(request.data(), static_cast<int>(request.size()), {kPeer, kPort});
        sent = Harness::TakeSent();
        Require(sent.size() == (ListCanBeSent(agent) ? 1u : 0u),
                "a list taken is answered exactly when it fits a reply");
        for (const FakeUdpNetwork::Datagram& d : sent) {
            Require(CarriesHeldList(d.bytes, agent), "the list taken comes back unchanged");
        }
    }
    return 0;
}
