#include "os/UdpSocket.h"

#include <mswsock.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <atomic>

// The socket does not block, so that a send never waits for room; a receive waits in select for
// at most kWakeMs at a time and looks for an interrupt in between. Interrupt also closes the
// socket, which wakes a select at once; afterwards every call fails at once, so the closed handle
// is never used again.
namespace os {

namespace {

constexpr uint32_t kWakeMs = 500;

sockaddr_in ToNative(const SockAddrV4& a) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(a.port);
    sa.sin_addr.s_addr = a.addr;
    return sa;
}

class CUdpSocket : public IUdpSocket {
public:
    explicit CUdpSocket(SOCKET s) : m_socket(s) {}
    ~CUdpSocket() override { Close(); }

    bool EnableBroadcast() override {
        BOOL on = TRUE;
        return Remember(setsockopt(m_socket, SOL_SOCKET, SO_BROADCAST,
                                   reinterpret_cast<const char*>(&on), sizeof on));
    }

    bool Bind(const SockAddrV4& local) override {
        sockaddr_in sa = ToNative(local);
        return Remember(bind(m_socket, reinterpret_cast<sockaddr*>(&sa), sizeof sa));
    }

    bool LocalAddress(SockAddrV4& local) override {
        sockaddr_in sa{};
        int len = sizeof sa;
        if (!Remember(getsockname(m_socket, reinterpret_cast<sockaddr*>(&sa), &len))) {
            return false;
        }
        local = {sa.sin_addr.s_addr, ntohs(sa.sin_port)};
        return true;
    }

    int SendTo(const void* data, size_t size, const SockAddrV4& to) override {
        if (m_interrupted) {
            return kError;
        }
        sockaddr_in sa = ToNative(to);
        int n = sendto(m_socket, static_cast<const char*>(data), static_cast<int>(size), 0,
                       reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        if (n == SOCKET_ERROR) {
            m_lastError = WSAGetLastError();
            return m_lastError == WSAEWOULDBLOCK ? kWouldBlock : kError;
        }
        return n;
    }

    bool WaitReadable(uint32_t timeoutMs) override {
        for (;;) {
            if (m_interrupted) {
                return true;
            }
            uint32_t step = timeoutMs < kWakeMs ? timeoutMs : kWakeMs;
            fd_set readable;
            FD_ZERO(&readable);
            FD_SET(m_socket.load(), &readable);
            timeval tv{static_cast<long>(step / 1000), static_cast<long>(step % 1000 * 1000)};
            int rc = select(0, &readable, nullptr, nullptr, &tv);
            if (rc != 0) {
                if (rc == SOCKET_ERROR) {
                    m_lastError = WSAGetLastError();
                }
                return true;  // a datagram, or an error that the next RecvFrom reports
            }
            if (timeoutMs == step) {
                return m_interrupted;
            }
            timeoutMs -= step;
        }
    }

    int RecvFrom(void* buffer, size_t capacity, SockAddrV4& from) override {
        for (;;) {
            if (m_interrupted) {
                return kError;
            }
            sockaddr_in sa{};
            int len = sizeof sa;
            int n = recvfrom(m_socket, static_cast<char*>(buffer), static_cast<int>(capacity), 0,
                             reinterpret_cast<sockaddr*>(&sa), &len);
            if (n != SOCKET_ERROR && !m_interrupted) {
                from = {sa.sin_addr.s_addr, ntohs(sa.sin_port)};
                return n;
            }
            m_lastError = WSAGetLastError();
            if (m_interrupted) {
                return kError;
            }
            if (m_lastError == WSAEWOULDBLOCK) {
                WaitReadable(INFINITE);
                continue;
            }
            // Both concern one datagram, not the socket: a datagram longer than the buffer (its
            // part received is not processed, its source is known), and a port unreachable
            // that came back for an earlier send.
            if (m_lastError == WSAEMSGSIZE) {
                from = {sa.sin_addr.s_addr, ntohs(sa.sin_port)};
                return kTooLong;
            }
            return m_lastError == WSAECONNRESET || m_lastError == WSAENETRESET ? kReset : kError;
        }
    }

    void Interrupt() override {
        m_interrupted = true;
        Close();
    }

    int LastError() const override { return m_lastError; }

private:
    bool Remember(int rc) {
        if (rc == SOCKET_ERROR) {
            m_lastError = WSAGetLastError();
            return false;
        }
        return true;
    }

    void Close() {
        SOCKET s = m_socket.exchange(INVALID_SOCKET);
        if (s != INVALID_SOCKET) {
            closesocket(s);
        }
    }

    std::atomic<SOCKET> m_socket;
    std::atomic<bool> m_interrupted{false};
    std::atomic<int> m_lastError{0};
};

}  // namespace

std::unique_ptr<IUdpSocket> CreateUdpSocket() {
    SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET) {
        return nullptr;
    }
    // Without this, a port unreachable that comes back after an answer to a peer that has gone
    // makes a later recvfrom fail; the reports are of no use to a datagram service.
    BOOL report = FALSE;
    DWORD returned = 0;
    WSAIoctl(s, SIO_UDP_CONNRESET, &report, sizeof report, nullptr, 0, &returned, nullptr, nullptr);
    u_long nonBlocking = 1;
    if (ioctlsocket(s, FIONBIO, &nonBlocking) == SOCKET_ERROR) {
        closesocket(s);
        return nullptr;
    }
    return std::make_unique<CUdpSocket>(s);
}

}  // namespace os
