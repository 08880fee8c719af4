#include "net/NetBarManage.h"

#include <new>
#include <type_traits>

#include "BasePlatform/MemAllocMgr.h"
#include "BasePlatform/RefCountPtr.h"
#include "BasePlatform/Trace.h"
#include "config/ReportSvr.h"
#include "net/CompareStamp.h"
#include "net/SourceFilter.h"
#include "net/StampHorizon.h"
#include "os/Clock.h"
#include "os/ErrorText.h"
#include "os/Resolver.h"
#include "protocol/Commands.h"
#include "protocol/StampText.h"

namespace {

constexpr uint32_t kBroadcastAddr = 0xFFFFFFFFu;
// How often, at most, the PC's own subnets are read again when a datagram comes from outside
// them (an interface may have come up since).
constexpr uint32_t kSubnetRefreshMs = 1000;

uint16_t PortOf(int32_t port) {
    return static_cast<uint16_t>(port);
}

}  // namespace

CNetBarManage::CNetBarManage(const AgentPorts& ports)
    : m_ports(ports),
      m_serverQuery({m_ports.createSocket,
                     [this](os::SockAddrV4& server) { return ChooseServer(server); },
                     [this](const EffectMenuList& list) { OnServerAnswer(list); },
                     m_ports.serverAnswerMs, m_ports.serverRetryMs}) {}

CNetBarManage::~CNetBarManage() {
    Stop();
}

bool CNetBarManage::Init() {
    m_ports.cfg->Load(m_ports.cfgPaths.empty() ? CDNCfg::CfgFilePaths() : m_ports.cfgPaths);
    m_bSocketLibrary = os::StartSocketLibrary();
    ReadIdentity();
    CString host;
    int32_t port = 0;
    if (m_stop.Requested() || !GetReportSvr(*m_ports.cfg, host, port, *m_ports.names)) {
        ORVANE_TRACE("no report server can be chosen");
        return false;
    }
    m_addrReportSvr = {ResolveHostAddr(host, *m_ports.names), PortOf(port)};
    std::unique_ptr<os::IUdpSocket> sock = m_ports.createSocket();
    if (!sock) {
        ORVANE_TRACE("no socket");
        return false;
    }
    sock->EnableBroadcast();
    const uint16_t localPort = PortOf(m_ports.cfg->m_nBroadcastPort);
    bool bound = sock->Bind({0, localPort});
    // Another program may hold the port for a while: it is tried again a few times.
    for (size_t i = 0; !bound && i < m_ports.bindRetryMs.size(); ++i) {
        ORVANE_TRACE("cannot bind port %u (%d); trying again in %u ms", localPort,
                     sock->LastError(), m_ports.bindRetryMs[i]);
        if (!m_stop.SleepFor(m_ports.bindRetryMs[i])) {
            break;
        }
        bound = sock->Bind({0, localPort});
    }
    if (!bound) {
        int error = sock->LastError();
        ORVANE_TRACE("cannot bind port %u (%d)", localPort, error);
        ORVANE_TRACE("bind failed: %d: %s", error, os::ErrorText(error).c_str());
    }
    {
        std::lock_guard<std::mutex> guard(m_sockMutex);
        m_sock = std::move(sock);
    }
    if (!bound || m_stop.Requested()) {
        return false;
    }
    // The socket's own address, recorded once before the receive loop starts: bound to the
    // wildcard address, it is 0.0.0.0 and the broadcast port.
    m_sock->LocalAddress(m_localAddr);
    if (!m_hRecvThread.Start(RecvThreadProc, this)) {
        ORVANE_TRACE("cannot start the receive thread");
        return false;
    }
    if (!m_serverQuery.Start()) {
        ORVANE_TRACE("cannot start the server query's thread");
        return false;
    }
    return true;
}

void CNetBarManage::ReadIdentity() {
    m_dwBarId = kDefaultBarId;
    uint32_t barId = 0;
    if (m_ports.readBarId(barId)) {
        m_dwBarId = barId;
        ORVANE_TRACE("bar id %u, from the registry value %s of %s", m_dwBarId, kBarIdValueName,
                     kBarIdKey);
    } else {
        ORVANE_TRACE("bar id %u, the built-in default: no REG_DWORD value %s in %s", m_dwBarId,
                     kBarIdValueName, kBarIdKey);
    }
}

void CNetBarManage::RequestStop() {
    m_stop.Request();
    m_serverQuery.RequestStop();
    std::lock_guard<std::mutex> guard(m_sockMutex);
    if (m_sock) {
        m_sock->Interrupt();
    }
}

void CNetBarManage::Stop() {
    RequestStop();
    m_hRecvThread.Join();
    m_serverQuery.Stop();
    {
        std::lock_guard<std::mutex> gate(m_queryGate);
        std::lock_guard<std::mutex> guard(m_sockMutex);
        m_sock.reset();
    }
    {
        std::lock_guard<CCriticalSection> guard(m_lock);
        m_vecEffectMenu.clear();
    }
    // Only a start of our own is ended: an unmatched end would take the socket library away
    // from the host.
    if (m_bSocketLibrary) {
        os::EndSocketLibrary();
        m_bSocketLibrary = false;
    }
}

void CNetBarManage::QueryEffectMenu() {
    std::lock_guard<std::mutex> gate(m_queryGate);
    if (m_stop.Requested()) {
        return;
    }
    {
        std::lock_guard<CCriticalSection> guard(m_lock);
        m_bAwaitingList = true;
    }
    if (SendBroadcastQuery()) {
        ORVANE_TRACE("asked the LAN for a newer list");
    } else {
        ORVANE_TRACE("broadcast query not sent");
    }
    if (!m_stop.SleepFor(m_ports.answerWaitMs)) {
        return;
    }
    // Whatever the LAN gave: a list taken from it first is settled by the server's answer.
    if (!SendServerQuery()) {
        ORVANE_TRACE("server query not sent");
    }
}

bool CNetBarManage::BuildRequest(std::vector<uint8_t>& bytes) const {
    CfgUpdateReqPacket request;
    request.m_Data.m_dwBarId = m_dwBarId;
    {
        std::lock_guard<CCriticalSection> guard(m_lock);
        request.m_Data.m_stStamp = m_stMenuStamp;
    }
    return EncodePacketForSend(request, bytes);
}

bool CNetBarManage::Send(const std::vector<uint8_t>& bytes, const os::SockAddrV4& to) {
    int sent = m_sock ? m_sock->SendTo(bytes.data(), bytes.size(), to) : os::IUdpSocket::kError;
    if (sent == os::IUdpSocket::kWouldBlock) {
        ORVANE_TRACE("not sent to %s:%u: the socket's buffer is full",
                     os::DottedAddress(to.addr).c_str(), to.port);
        return false;
    }
    if (sent < 0) {
        int error = m_sock ? m_sock->LastError() : 0;
        ORVANE_TRACE("send to %s:%u failed (%d)", os::DottedAddress(to.addr).c_str(), to.port,
                     error);
        if (m_sock) {
            ORVANE_TRACE("send failed: %d: %s", error, os::ErrorText(error).c_str());
        }
        return false;
    }
    return true;
}

bool CNetBarManage::SendBroadcastQuery() {
    std::vector<uint8_t> bytes;
    if (!BuildRequest(bytes)) {
        return false;
    }
    return Send(bytes, {kBroadcastAddr, PortOf(m_ports.cfg->m_nBroadcastPort)});
}

bool CNetBarManage::SendServerQuery() {
    std::vector<uint8_t> bytes;
    if (!BuildRequest(bytes)) {
        return false;
    }
    m_serverQuery.Ask(std::move(bytes));
    return true;
}

bool CNetBarManage::ChooseServer(os::SockAddrV4& server) {
    CString host;
    int32_t port = 0;
    if (!GetReportSvr(*m_ports.cfg, host, port, *m_ports.names)) {
        ORVANE_TRACE("no report server can be chosen");
        return false;
    }
    uint32_t addr = ResolveHostAddr(host, *m_ports.names);
    if (addr == kInAddrNone) {
        // Not resolved after all: sending to the all-ones address would broadcast the request
        // on the server's port to the whole LAN.
        ORVANE_TRACE("report server %s does not resolve", host.c_str());
        return false;
    }
    m_addrReportSvr = {addr, PortOf(port)};
    server = m_addrReportSvr;
    ORVANE_TRACE("asked the report server %s for bar %u", host.c_str(), m_dwBarId);
    return true;
}

void CNetBarManage::OnServerAnswer(const EffectMenuList& list) {
    std::lock_guard<CCriticalSection> guard(m_lock);
    OnEffectMenuList(list, true);
}

void CNetBarManage::RecvThreadProc(void* agent) {
    if (agent != nullptr) {
        static_cast<CNetBarManage*>(agent)->RecvLoop();
    }
}

void CNetBarManage::RecvLoop() {
    uint8_t buffer[kRecvBufferSize];
    while (!m_stop.Requested()) {
        os::SockAddrV4 from;
        int size = m_sock->RecvFrom(buffer, sizeof buffer, from);
        if (m_stop.Requested()) {
            return;
        }
        // Only a socket error pauses, briefly; a datagram, even an empty or an overlong one,
        // is judged and dropped if need be. A reset left by an earlier answer concerns no
        // datagram at all.
        if (size == os::IUdpSocket::kError) {
            ORVANE_TRACE("receive: pause after error %d", m_sock->LastError());
            m_stop.SleepFor(m_ports.errorPauseMs);
        } else if (size != os::IUdpSocket::kReset) {
            HandleDatagram(buffer, size, from);
        }
    }
}

bool CNetBarManage::FromLan(uint32_t addr) {
    if (InSubnets(addr, m_subnets)) {
        return true;
    }
    uint32_t now = m_ports.tickCount();
    if (m_subnets.empty() || now - m_subnetsTick >= kSubnetRefreshMs) {
        m_subnets = m_ports.localSubnets();
        m_subnetsTick = now;
        return InSubnets(addr, m_subnets);
    }
    return false;
}

void CNetBarManage::HandleDatagram(const uint8_t* data, int size, const os::SockAddrV4& from) {
    if (!TakeDatagram(data, size, from)) {
        ++m_dropped;
        ORVANE_TRACE("dropped %d bytes from %s:%u", size, os::DottedAddress(from.addr).c_str(),
                     from.port);
    }
}

bool CNetBarManage::AcceptsSource(const os::SockAddrV4& from) {
    // Requests and lists are taken from the PC's own LAN only: the report server answers on a
    // socket of its own. No broadcast or network address is a sender: answering one would
    // reflect the answer onto a whole subnet.
    return FromLan(from.addr) && !IsNotAHost(from.addr, m_subnets);
}

bool CNetBarManage::TakeDatagram(const uint8_t* data, int size, const os::SockAddrV4& from) {
    // The source is judged before anything else.
    if (!AcceptsSource(from) || size <= 0) {
        return false;
    }
    CReadPktStreamData stream(data, static_cast<uint32_t>(size));
    CPacketHead head;
    if (head.Decode(stream) != 0) {
        return false;
    }
    // A command of the table that the agent has a handler for is decoded and handed to it; any
    // other command is dropped.
    bool taken = false;
    WithCommand(head.m_dwCmd, [&](const auto& row) {
        using Packet = typename std::remove_cvref_t<decltype(row)>::Packet;
        if constexpr (requires(const Packet& packet) { this->Take(packet, from); }) {
            auto* packet = CMemAllocMgr::Alloc<Packet>(
                {"net\\NetBarManage", __LINE__, "CNetBarManage::RecvThreadProc"}, head);
            if (packet == nullptr) {
                return;
            }
            CRefCountPtr<CPacketHead> holder(packet);
            taken = packet->Decode(stream) == 0 && Take(*packet, from);
        }
    });
    return taken;
}

bool CNetBarManage::Take(const CfgUpdateReqPacket&, const os::SockAddrV4& from) {
    if (from.addr == m_localAddr.addr) {
        return false;
    }
    std::lock_guard<CCriticalSection> guard(m_lock);
    if (m_vecEffectMenu.empty()) {
        return true;
    }
    if (!m_answerLimit.Allow(from.addr, m_ports.tickCount())) {
        ORVANE_TRACE("not answering %s: it asks too often, or too many ask",
                     os::DottedAddress(from.addr).c_str());
        return true;
    }
    ReplyEffectMenu(from);
    return true;
}

bool CNetBarManage::Take(const EffectMenuListPacket& list, const os::SockAddrV4& from) {
    // The agent's own broadcast comes back to it: taken, but it teaches nothing.
    if (from.addr != m_localAddr.addr) {
        std::lock_guard<CCriticalSection> guard(m_lock);
        OnEffectMenuList(list.m_Data);
    }
    return true;
}

bool CNetBarManage::ReplyEffectMenu(const os::SockAddrV4& to) {
    EffectMenuListPacket reply;
    reply.m_Data.Clear();
    size_t n = m_vecEffectMenu.size();
    if (n > static_cast<size_t>(EffectMenuList::kMaxEntries)) {
        return false;
    }
    reply.m_Data.m_nCount = static_cast<int32_t>(n);
    for (size_t i = 0; i < n; ++i) {
        const EffectMenuItem& item = m_vecEffectMenu[i];
        if (item.m_vecPkgId.size() > kMaxReplyIds ||
            !EntryOfItem(item, reply.m_Data.m_arrEntry[i])) {
            return false;
        }
    }
    reply.m_Data.m_dwMinRunSeconds = m_nMinRunSeconds;
    reply.m_Data.m_stStamp = m_stMenuStamp;
    std::vector<uint8_t> bytes;
    if (!EncodePacketForSend(reply, bytes)) {
        return false;
    }
    if (!Send(bytes, to)) {
        ++m_answersNotSent;
        return false;
    }
    ORVANE_TRACE("answered %s", os::DottedAddress(to.addr).c_str());
    return true;
}

bool CNetBarManage::TakesList(const Stamp& stamp, bool fromServer) {
    // The server's answer is the authority: it replaces the list held whatever its stamp, so
    // that no list forged on the LAN outlives it (one the same as the list held only confirms
    // it).
    if (fromServer) {
        return true;
    }
    if (StampPastHorizon(stamp, m_ports.wallClock())) {
        ORVANE_TRACE("list stamp %s UTC lies more than a day after the PC's clock",
                     StampText(stamp).c_str());
        return false;
    }
    return CompareStamp(m_stMenuStamp, stamp) == -1 &&
           (!m_bHasCeiling || CompareStamp(stamp, m_stCeiling) == -1);
}

void CNetBarManage::OnEffectMenuList(const EffectMenuList& list, bool fromServer) {
    if (!StampInRange(list.m_stStamp)) {
        // No real time: a stamp like all-0xFFFF would be later than every list ever published.
        m_bAwaitingList = true;
        ORVANE_TRACE("list refused: its stamp %u-%u-%u %u:%u:%u.%u is no real time",
                     list.m_stStamp.wYear, list.m_stStamp.wMonth, list.m_stStamp.wDay,
                     list.m_stStamp.wHour, list.m_stStamp.wMinute, list.m_stStamp.wSecond,
                     list.m_stStamp.wMilliseconds);
        return;
    }
    if (!TakesList(list.m_stStamp, fromServer)) {
        m_bAwaitingList = true;
        ORVANE_TRACE("list of %u-%u-%u not newer than %u-%u-%u", list.m_stStamp.wYear,
                     list.m_stStamp.wMonth, list.m_stStamp.wDay, m_stMenuStamp.wYear,
                     m_stMenuStamp.wMonth, m_stMenuStamp.wDay);
        ORVANE_TRACE("list stamp %s UTC, held stamp %s UTC: only a later stamp is taken",
                     StampText(list.m_stStamp).c_str(), StampText(m_stMenuStamp).c_str());
        return;
    }
    // The new list is built aside and taken over whole, so that a lack of memory leaves the old
    // one as it was.
    std::vector<EffectMenuItem> items;
    try {
        for (int32_t i = 0; i < list.m_nCount; ++i) {
            items.push_back(ItemOfEntry(list.m_arrEntry[static_cast<size_t>(i)]));
        }
    } catch (const std::bad_alloc&) {
        ORVANE_TRACE("no memory for a newer list");
        return;
    }
    if (CompareStamp(m_stMenuStamp, list.m_stStamp) == 0 && items == m_vecEffectMenu &&
        list.m_dwMinRunSeconds == m_nMinRunSeconds) {
        // The server confirms the list held: nothing to rebuild.
        m_bAwaitingList = true;
        m_bListFromLan = false;
        return;
    }
    m_bAwaitingList = false;
    m_vecEffectMenu.swap(items);
    if (fromServer && CompareStamp(m_stMenuStamp, list.m_stStamp) == 1) {
        // The overruled stamp becomes the ceiling, so that the peers that still hold that list
        // cannot hand it back.
        m_bHasCeiling = true;
        m_stCeiling = m_stMenuStamp;
    } else if (fromServer && m_bHasCeiling && CompareStamp(list.m_stStamp, m_stCeiling) != -1) {
        m_bHasCeiling = false;
    }
    m_stMenuStamp = list.m_stStamp;
    m_nMinRunSeconds = list.m_dwMinRunSeconds;
    m_bListFromLan = !fromServer;
    ORVANE_TRACE("took a list of %d entries, minimum run %u s", list.m_nCount,
                 list.m_dwMinRunSeconds);
    ORVANE_TRACE("the list came from the %s", fromServer ? "report server" : "LAN");
    ORVANE_TRACE("list stamp %s UTC", StampText(list.m_stStamp).c_str());
    m_ports.signalRebuild();
}

void CNetBarManage::ReadEffectMenu(
    const std::function<void(const std::vector<EffectMenuItem>&)>& read) {
    std::lock_guard<CCriticalSection> guard(m_lock);
    read(m_vecEffectMenu);
}

Stamp CNetBarManage::MenuStamp() const {
    std::lock_guard<CCriticalSection> guard(m_lock);
    return m_stMenuStamp;
}

std::vector<EffectMenuItem> CNetBarManage::EffectMenu() const {
    std::lock_guard<CCriticalSection> guard(m_lock);
    return m_vecEffectMenu;
}

bool CNetBarManage::ListFromLan() const {
    std::lock_guard<CCriticalSection> guard(m_lock);
    return m_bListFromLan;
}

bool CNetBarManage::AwaitingList() const {
    std::lock_guard<CCriticalSection> guard(m_lock);
    return m_bAwaitingList;
}
