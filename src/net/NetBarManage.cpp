#include "net/NetBarManage.h"

#include <new>

#include "BasePlatform/MemAllocMgr.h"
#include "BasePlatform/RefCountPtr.h"
#include "BasePlatform/Trace.h"
#include "config/ReportSvr.h"
#include "net/CompareStamp.h"
#include "net/SourceFilter.h"
#include "os/Clock.h"
#include "os/ErrorText.h"
#include "os/Resolver.h"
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

CNetBarManage::CNetBarManage(const AgentPorts& ports) : m_ports(ports) {}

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
    return true;
}

bool CNetBarManage::ReadIdentity() {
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
    return true;
}

void CNetBarManage::RequestStop() {
    m_stop.Request();
    std::lock_guard<std::mutex> guard(m_sockMutex);
    if (m_sock) {
        m_sock->Interrupt();
    }
}

void CNetBarManage::Stop() {
    RequestStop();
    m_hRecvThread.Join();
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
    std::lock_guard<CCriticalSection> guard(m_lock);
    if (m_bAwaitingList) {
        m_bAwaitingList = false;
        if (!SendServerQuery()) {
            ORVANE_TRACE("server query not sent");
        }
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
    if (!m_sock || m_sock->SendTo(bytes.data(), bytes.size(), to) < 0) {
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
    {
        std::lock_guard<std::mutex> guard(m_serverAskMutex);
        m_serverAsked = m_addrReportSvr;
        m_serverAskTick = m_ports.tickCount();
        m_bServerWindowOpen = true;
    }
    if (!Send(bytes, m_addrReportSvr)) {
        return false;
    }
    ORVANE_TRACE("asked the report server %s for bar %u", host.c_str(), m_dwBarId);
    return true;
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
        // A socket error pauses; a datagram, even an empty or an overlong one, is judged by its
        // source first. A reset left by an earlier answer concerns no datagram at all.
        bool goOn = size == os::IUdpSocket::kReset ||
                    (size != os::IUdpSocket::kError && HandleDatagram(buffer, size, from));
        if (!goOn) {
            ORVANE_TRACE("receive: pause after %d from %s", size,
                         os::DottedAddress(from.addr).c_str());
            m_stop.SleepFor(m_ports.errorPauseMs);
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

bool CNetBarManage::FromServer(const os::SockAddrV4& from) {
    std::lock_guard<std::mutex> guard(m_serverAskMutex);
    if (!m_bServerWindowOpen) {
        return false;
    }
    if (m_ports.tickCount() - m_serverAskTick > m_ports.serverAnswerMs) {
        m_bServerWindowOpen = false;
        return false;
    }
    return from == m_serverAsked;
}

bool CNetBarManage::HandleDatagram(const uint8_t* data, int size, const os::SockAddrV4& from) {
    // The source is judged before anything else: a datagram from a source the agent does not
    // listen to is dropped at once, whatever it holds, so that no stranger can make it pause.
    // Requests and lists are taken from the PC's own LAN, and a list also from the report server
    // last asked, at the address and port asked and within its window. No broadcast or network
    // address is a sender: answering one would reflect the answer onto a whole subnet.
    bool fromLan = FromLan(from.addr);
    bool fromServer = FromServer(from);
    if (IsNotAHost(from.addr, m_subnets) || (!fromLan && !fromServer)) {
        ORVANE_TRACE("dropped %d bytes from %s:%u", size, os::DottedAddress(from.addr).c_str(),
                     from.port);
        return true;
    }
    if (size <= 0) {
        return false;  // empty or longer than the buffer, from a source the agent listens to
    }
    CReadPktStreamData stream(data, static_cast<uint32_t>(size));
    CPacketHead head;
    if (head.Decode(stream) != 0 ||
        (head.m_dwCmd != CfgUpdateReq::kCmd && head.m_dwCmd != EffectMenuList::kCmd)) {
        return true;
    }
    if (head.m_dwCmd == CfgUpdateReq::kCmd && !fromLan) {
        ORVANE_TRACE("dropped a request from %s", os::DottedAddress(from.addr).c_str());
        return true;
    }
    if (head.m_dwCmd == CfgUpdateReq::kCmd) {
        auto* request = CMemAllocMgr::Alloc<CfgUpdateReqPacket>(
            {"net\\NetBarManage", __LINE__, "CNetBarManage::RecvThreadProc"}, head);
        if (request == nullptr) {
            return true;
        }
        CRefCountPtr<CPacketHead> holder(request);
        if (request->Decode(stream) != 0 || from.addr == m_localAddr.addr) {
            return false;
        }
        std::lock_guard<CCriticalSection> guard(m_lock);
        if (m_vecEffectMenu.empty()) {
            return true;
        }
        if (!m_answerLimit.Allow(from.addr, m_ports.tickCount())) {
            ORVANE_TRACE("not answering %s: it asks too often",
                         os::DottedAddress(from.addr).c_str());
            return true;
        }
        ReplyEffectMenu(from);
        return true;
    }
    auto* list = CMemAllocMgr::Alloc<EffectMenuListPacket>(
        {"net\\NetBarManage", __LINE__, "CNetBarManage::RecvThreadProc"}, head);
    if (list == nullptr) {
        return true;
    }
    CRefCountPtr<CPacketHead> holder(list);
    if (list->Decode(stream) != 0) {
        return false;
    }
    if (fromServer) {
        // One answer per request: a second datagram from there is a LAN one at most.
        std::lock_guard<std::mutex> guard(m_serverAskMutex);
        m_bServerWindowOpen = false;
    }
    if (from.addr != m_localAddr.addr) {
        std::lock_guard<CCriticalSection> guard(m_lock);
        OnEffectMenuList(list->m_Data, fromServer);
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
    if (!EncodePacketForSend(reply, bytes) || !Send(bytes, to)) {
        return false;
    }
    ORVANE_TRACE("answered %s", os::DottedAddress(to.addr).c_str());
    return true;
}

bool CNetBarManage::TakesList(const Stamp& stamp, bool fromServer) {
    int order = CompareStamp(m_stMenuStamp, stamp);
    if (!fromServer) {
        return order == -1 && (!m_bHasCeiling || CompareStamp(stamp, m_stCeiling) == -1);
    }
    if (order == -1) {
        return true;
    }
    // The server overrules a list learnt from the LAN that it does not know: one whose stamp it
    // has not reached, or one it holds under the same stamp.
    return m_bListFromLan;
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
        ORVANE_TRACE("list stamp %s, held stamp %s: only a later stamp is taken",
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
        // The server confirms the list learnt from the LAN: nothing to rebuild.
        m_bAwaitingList = true;
        m_bListFromLan = false;
        return;
    }
    m_bAwaitingList = false;
    m_vecEffectMenu.swap(items);
    if (fromServer && CompareStamp(m_stMenuStamp, list.m_stStamp) == 1) {
        // The overruled LAN stamp becomes the ceiling, so that the peers that still hold that
        // list cannot hand it back.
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
    ORVANE_TRACE("list stamp %s", StampText(list.m_stStamp).c_str());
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
