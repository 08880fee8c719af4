#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "BasePlatform/CriticalSection.h"
#include "BasePlatform/StopSignal.h"
#include "net/AgentPorts.h"
#include "net/AnswerLimit.h"
#include "net/NetAgent.h"
#include "net/ServerQuery.h"
#include "os/Thread.h"
#include "os/UdpSocket.h"
#include "protocol/CfgUpdateReq.h"
#include "protocol/EffectMenuList.h"

// The network agent: learns the effect-menu list from its peers on the café LAN or from a report
// server, and answers its peers' requests.
class CNetBarManage : public INetAgent {
public:
    static constexpr const char* kClassName = "CNetBarManage";
    static constexpr uint32_t kDefaultBarId = 12241069;
    static constexpr uint32_t kDefaultMinRunSeconds = 300;
    static constexpr size_t kRecvBufferSize = 8192;
    static constexpr size_t kMaxReplyIds = 1024;

    explicit CNetBarManage(const AgentPorts& ports);
    CNetBarManage(const CNetBarManage&) = delete;
    CNetBarManage& operator=(const CNetBarManage&) = delete;
    ~CNetBarManage() override;

    // Configuration, identity, report server, socket, receive thread. True when the agent is
    // fully up.
    bool Init() override;
    // Asks every wait of the agent to give up; returns at once. Stop does the rest.
    void RequestStop();
    // Ends the receive thread in order, closes the socket and empties the list; harmless on an
    // agent that never started, and a second time.
    void Stop();

    // Broadcasts a request, waits for the LAN's answers, then asks the report server, whose
    // answer settles the list whatever the LAN gave.
    void QueryEffectMenu() override;
    bool SendBroadcastQuery();
    // Hands the server request, with the stamp held now, to the server query's thread; returns
    // at once. False when the request cannot be built.
    bool SendServerQuery();

    static void RecvThreadProc(void* agent);
    // One received datagram, as the receive loop handles it: `size` is its length, or
    // IUdpSocket::kTooLong for one longer than the buffer. A datagram that is not taken is
    // dropped and counted; none makes the loop pause.
    void HandleDatagram(const uint8_t* data, int size, const os::SockAddrV4& from);
    // Called with m_lock held.
    bool ReplyEffectMenu(const os::SockAddrV4& to);
    // Called with m_lock held. `fromServer`: the answer of the report server just asked.
    void OnEffectMenuList(const EffectMenuList& list, bool fromServer = false);
    // The report server's answer to the last request.
    void OnServerAnswer(const EffectMenuList& list);

    void ReadEffectMenu(
        const std::function<void(const std::vector<EffectMenuItem>&)>& read) override;
    uint32_t MinRunSeconds() const override { return m_nMinRunSeconds.load(); }

    // For tests and diagnostics.
    uint32_t BarId() const { return m_dwBarId; }
    Stamp MenuStamp() const;
    std::vector<EffectMenuItem> EffectMenu() const;
    bool AwaitingList() const;
    // Whether the list held was learnt from a LAN peer rather than from the report server.
    bool ListFromLan() const;
    // Datagrams dropped by the receive loop, answers dropped because the socket's buffer was
    // full, and the server query's own figures.
    uint64_t Dropped() const { return m_dropped.load(); }
    uint64_t AnswersNotSent() const { return m_answersNotSent.load(); }
    const CServerQuery& ServerQuery() const { return m_serverQuery; }
    template <typename Change>
    void WithList(Change change) {
        std::lock_guard<CCriticalSection> guard(m_lock);
        change(m_vecEffectMenu, m_stMenuStamp);
    }

private:
    // The café's identity from the registry, or the built-in default; traced either way.
    void ReadIdentity();
    bool BuildRequest(std::vector<uint8_t>& bytes) const;
    bool FromLan(uint32_t addr);
    bool ChooseServer(os::SockAddrV4& server);
    bool TakesList(const Stamp& stamp, bool fromServer);
    // Whether a datagram from `from` may be taken at all, whatever it carries.
    bool AcceptsSource(const os::SockAddrV4& from);
    // False for a datagram that is not taken: it is counted as dropped. It decodes the head and
    // hands the packet of a command the agent handles to its Take.
    bool TakeDatagram(const uint8_t* data, int size, const os::SockAddrV4& from);
    // One handler per command the agent takes; false drops the packet.
    bool Take(const CfgUpdateReqPacket& request, const os::SockAddrV4& from);
    bool Take(const EffectMenuListPacket& list, const os::SockAddrV4& from);
    bool Send(const std::vector<uint8_t>& bytes, const os::SockAddrV4& to);
    void RecvLoop();

    AgentPorts m_ports;
    os::Thread m_hRecvThread;
    std::unique_ptr<os::IUdpSocket> m_sock;
    os::SockAddrV4 m_addrReportSvr;  // the server query's thread's alone after Init
    CServerQuery m_serverQuery;
    mutable CCriticalSection m_lock;
    std::vector<EffectMenuItem> m_vecEffectMenu;
    Stamp m_stMenuStamp;
    bool m_bAwaitingList = false;
    std::atomic<uint32_t> m_nMinRunSeconds{kDefaultMinRunSeconds};
    uint32_t m_dwBarId = 0;
    // Where the list held came from, and the stamp of a LAN list the server overruled: no LAN
    // list at or after that stamp is taken until the server itself reaches it.
    bool m_bListFromLan = false;
    bool m_bHasCeiling = false;
    Stamp m_stCeiling;
    CAnswerLimit m_answerLimit;  // the receive thread's alone
    std::atomic<uint64_t> m_dropped{0};
    std::atomic<uint64_t> m_answersNotSent{0};

    bool m_bSocketLibrary = false;
    os::SockAddrV4 m_localAddr;
    std::vector<os::Ipv4Subnet> m_subnets;
    uint32_t m_subnetsTick = 0;
    CStopSignal m_stop;
    // Guards the socket pointer while Init sets it and a stop interrupts it.
    std::mutex m_sockMutex;
    // Held by a query cycle for its whole run, so that Stop never closes the socket under one.
    std::mutex m_queryGate;
};
