#include "net/ServerQuery.h"

#include <chrono>

#include "BasePlatform/Packet.h"
#include "BasePlatform/PacketHead.h"
#include "BasePlatform/Trace.h"

namespace {

constexpr size_t kAnswerBufferSize = 8192;

}  // namespace

CServerQuery::CServerQuery(Settings settings)
    : m_settings(std::move(settings)),
      m_random(static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count())) {
}

CServerQuery::~CServerQuery() {
    Stop();
}

bool CServerQuery::Start() {
    return m_thread.Start(ThreadProc, this);
}

void CServerQuery::Ask(std::vector<uint8_t> request) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_request = std::move(request);
    m_asked = true;
    ++m_asks;
    m_cv.notify_all();
}

void CServerQuery::RequestStop() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = true;
    if (m_sock != nullptr) {
        m_sock->Interrupt();
    }
    m_cv.notify_all();
}

void CServerQuery::Stop() {
    RequestStop();
    m_thread.Join();
}

void CServerQuery::ThreadProc(void* self) {
    static_cast<CServerQuery*>(self)->Loop();
}

void CServerQuery::Loop() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_cv.wait(lock, [&] { return m_stop || m_asked; });
        if (m_stop) {
            return;
        }
        m_asked = false;
        lock.unlock();
        AskUntilAnswered();
        lock.lock();
    }
}

void CServerQuery::AskUntilAnswered() {
    for (size_t attempt = 0;; ++attempt) {
        bool answered = AskOnce();
        ++m_tries;
        if (answered || attempt == m_settings.retryMs.size()) {
            return;
        }
        uint32_t wait = m_settings.retryMs[attempt];
        // 75 % to 125 % of the wait.
        uint32_t spread = wait / 2;
        if (spread > 0) {
            wait = wait - wait / 4 + static_cast<uint32_t>(m_random() % (spread + 1));
        }
        ORVANE_TRACE("no answer from the report server; asking again in %u ms", wait);
        if (!WaitRetry(wait)) {
            return;
        }
    }
}

bool CServerQuery::WaitRetry(uint32_t ms) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return !m_cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_stop || m_asked; });
}

bool CServerQuery::AskOnce() {
    os::SockAddrV4 server;
    if (!m_settings.chooseServer(server)) {
        return false;
    }
    std::vector<uint8_t> request;
    std::unique_ptr<os::IUdpSocket> sock = m_settings.createSocket();
    if (!sock || !sock->Bind({0, 0})) {
        ORVANE_TRACE("no socket for the report server's answer (%d)", sock ? sock->LastError() : 0);
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stop) {
            return false;
        }
        m_sock = sock.get();
        request = m_request;
    }
    bool answered = false;
    if (sock->SendTo(request.data(), request.size(), server) < 0) {
        ORVANE_TRACE("request to the report server not sent (%d)", sock->LastError());
    } else {
        ++m_requests;
        os::SockAddrV4 local;
        sock->LocalAddress(local);
        ORVANE_TRACE("asked the report server %s:%u from port %u",
                     os::DottedAddress(server.addr).c_str(), server.port, local.port);
        answered = Receive(*sock, server);
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sock = nullptr;
    return answered;
}

bool CServerQuery::Receive(os::IUdpSocket& sock, const os::SockAddrV4& server) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline =
        Clock::now() + std::chrono::milliseconds(m_settings.answerMs);
    uint8_t buffer[kAnswerBufferSize];
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            ORVANE_TRACE("the report server did not answer within %u ms", m_settings.answerMs);
            return false;
        }
        if (!sock.WaitReadable(static_cast<uint32_t>(left.count()))) {
            continue;
        }
        os::SockAddrV4 from;
        int size = sock.RecvFrom(buffer, sizeof buffer, from);
        if (size == os::IUdpSocket::kError) {
            return false;  // interrupted by the stop, or the socket failed
        }
        if (size == os::IUdpSocket::kReset) {
            continue;
        }
        if (!(from == server) || size <= 0) {
            ++m_dropped;
            ORVANE_TRACE("dropped %d bytes from %s:%u on the server's socket", size,
                         os::DottedAddress(from.addr).c_str(), from.port);
            continue;
        }
        CReadPktStreamData stream(buffer, static_cast<uint32_t>(size));
        CPacketHead head;
        bool isList = head.Decode(stream) == 0 && head.m_dwCmd == EffectMenuList::kCmd;
        EffectMenuListPacket list(head);
        if (!isList || list.Decode(stream) != 0) {
            ++m_dropped;
            ORVANE_TRACE("dropped %d bytes from the report server: no list", size);
            continue;
        }
        ++m_answers;
        m_settings.takeAnswer(list.m_Data);
        return true;
    }
}
