#include "os/UdpSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace os {

namespace {

// Only the port changes byte order; addr is already in network order and is copied as it is, here
// and in FromNative.
sockaddr_in ToNative(const SockAddrV4& a) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(a.port);
    sa.sin_addr.s_addr = a.addr;
    return sa;
}

SockAddrV4 FromNative(const sockaddr_in& sa) {
    return {sa.sin_addr.s_addr, ntohs(sa.sin_port)};
}

class CUdpSocket : public IUdpSocket {
public:
    explicit CUdpSocket(int fd) : m_fd(fd) {}
    ~CUdpSocket() override { close(m_fd); }

    bool EnableBroadcast() override {
        int on = 1;
        return Remember(setsockopt(m_fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on));
    }

    bool Bind(const SockAddrV4& local) override {
        sockaddr_in sa = ToNative(local);
        return Remember(bind(m_fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa));
    }

    // After a Bind to port 0 this yields the port the system chose. On failure the caller's value
    // is left untouched.
    bool LocalAddress(SockAddrV4& local) override {
        sockaddr_in sa{};
        socklen_t len = sizeof sa;
        if (!Remember(getsockname(m_fd, reinterpret_cast<sockaddr*>(&sa), &len))) {
            return false;
        }
        local = FromNative(sa);
        return true;
    }

    int SendTo(const void* data, size_t size, const SockAddrV4& to) override {
        if (m_interrupted) {
            return kError;
        }
        sockaddr_in sa = ToNative(to);
        ssize_t n = sendto(m_fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT,
                           reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        if (n < 0) {
            m_lastError = errno;
            return errno == EAGAIN || errno == EWOULDBLOCK ? kWouldBlock : kError;
        }
        return static_cast<int>(n);
    }

    bool WaitReadable(uint32_t timeoutMs) override {
        pollfd p{m_fd, POLLIN, 0};
        int rc = poll(&p, 1, static_cast<int>(timeoutMs > 0x7FFFFFFFu ? 0x7FFFFFFFu : timeoutMs));
        if (rc < 0 && errno != EINTR) {
            m_lastError = errno;
            return true;  // the error comes out of the next RecvFrom
        }
        return rc > 0 || m_interrupted;
    }

    int RecvFrom(void* buffer, size_t capacity, SockAddrV4& from) override {
        for (;;) {
            if (m_interrupted) {
                return kError;
            }
            sockaddr_in sa{};
            socklen_t len = sizeof sa;
            // MSG_TRUNC gives the datagram's real length, so that a longer one is seen.
            ssize_t n =
                recvfrom(m_fd, buffer, capacity, MSG_TRUNC, reinterpret_cast<sockaddr*>(&sa), &len);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            // The flag is tested again because a receive woken by shutdown can return 0, which
            // would otherwise pass for an empty datagram.
            if (n < 0 || m_interrupted) {
                m_lastError = errno;
                return kError;
            }
            from = FromNative(sa);
            // With a capacity of 512, a datagram of 600 bytes gives n = 600 and so kTooLong, with
            // the first 512 bytes in the buffer and the sender in from.
            return static_cast<size_t>(n) > capacity ? kTooLong : static_cast<int>(n);
        }
    }

    void Interrupt() override {
        // Set before the shutdown, so that the woken thread already finds it true.
        m_interrupted = true;
        // Wakes a thread blocked in recvfrom on this socket.
        shutdown(m_fd, SHUT_RDWR);
    }

    int LastError() const override { return m_lastError; }

private:
    // Must directly follow the system call, before anything else can change errno. Success leaves
    // the earlier error in place.
    bool Remember(int rc) {
        if (rc != 0) {
            m_lastError = errno;
        }
        return rc == 0;
    }

    int m_fd;
    std::atomic<bool> m_interrupted{false};
    std::atomic<int> m_lastError{0};
};

}  // namespace

std::unique_ptr<IUdpSocket> CreateUdpSocket() {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0) {
        return nullptr;
    }
    return std::make_unique<CUdpSocket>(fd);
}

}  // namespace os
