/*
 * Wraps one bound IPv4 datagram socket in POSIX calls. Endpoints hold address and port in host
 * byte order and are converted only on the way into and out of a sockaddr_in. Failed setup or
 * waiting throws with the system's reason, while a failed send is returned as text for the caller
 * to report.
 */
#include "UdpSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "ToolError.h"

namespace {

sockaddr_in ToSockaddr(const Ipv4Endpoint& endpoint) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(endpoint.address);
    sa.sin_port = htons(endpoint.port);
    return sa;
}

Ipv4Endpoint FromSockaddr(const sockaddr_in& sa) {
    return Ipv4Endpoint{ntohl(sa.sin_addr.s_addr), ntohs(sa.sin_port)};
}

// Reads errno itself, so it must still hold the failed call's value on entry.
[[noreturn]] void Fail(const std::string& what) {
    throw ToolError(what + ": " + std::strerror(errno), kSocketFailure);
}

}  // namespace

UdpSocket::UdpSocket(const Ipv4Endpoint& local, bool allowBroadcast) {
    m_fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0) {
        Fail("cannot open a UDP socket");
    }
    int broadcast = allowBroadcast ? 1 : 0;
    sockaddr_in sa = ToSockaddr(local);
    // Port 0 in `local` lets the system pick a free port, and address 0 binds to all interfaces.
    if (setsockopt(m_fd, SOL_SOCKET, SO_BROADCAST, &broadcast, sizeof broadcast) != 0 ||
        bind(m_fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
        // The destructor does not run when a constructor throws, so the descriptor is closed here;
        // close may change errno, which Fail still needs.
        int saved = errno;
        close(m_fd);
        errno = saved;
        Fail("cannot bind to " + EndpointText(local));
    }
}

UdpSocket::~UdpSocket() {
    close(m_fd);
}

Ipv4Endpoint UdpSocket::LocalEndpoint() const {
    sockaddr_in sa{};
    socklen_t length = sizeof sa;
    if (getsockname(m_fd, reinterpret_cast<sockaddr*>(&sa), &length) != 0) {
        Fail("cannot read the socket's address");
    }
    return FromSockaddr(sa);
}

bool UdpSocket::SendTo(const Ipv4Endpoint& to, const std::vector<uint8_t>& bytes,
                       std::string& error) {
    sockaddr_in sa = ToSockaddr(to);
    ssize_t sent = sendto(m_fd, bytes.data(), bytes.size(), 0,
                          reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
    if (sent < 0) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

UdpSocket::Wait UdpSocket::Receive(Datagram& out, size_t capacity, int timeoutMs, int wakeFd) {
    pollfd fds[2] = {{m_fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    int ready = poll(fds, wakeFd >= 0 ? 2 : 1, timeoutMs);
    if (ready < 0) {
        if (errno == EINTR) {
            return Wait::kNothing;
        }
        Fail("cannot wait for a datagram");
    }
    if (ready == 0) {
        return Wait::kNothing;
    }
    // Checked before the socket, so a wake wins when both are ready and the datagram stays queued
    // for the next call.
    if (wakeFd >= 0 && fds[1].revents != 0) {
        return Wait::kWoken;
    }
    out.bytes.resize(capacity);
    sockaddr_in sa{};
    socklen_t length = sizeof sa;
    // MSG_TRUNC gives the full size, so that an oversized datagram is never taken for a short one.
    ssize_t size = recvfrom(m_fd, out.bytes.data(), capacity, MSG_TRUNC | MSG_DONTWAIT,
                            reinterpret_cast<sockaddr*>(&sa), &length);
    if (size < 0) {
        // A socket reported readable may still have nothing to give, as when a datagram is dropped
        // for a bad checksum; MSG_DONTWAIT then returns at once instead of blocking past the
        // timeout.
        if (errno == EAGAIN || errno == EINTR) {
            return Wait::kNothing;
        }
        Fail("cannot receive");
    }
    out.size = static_cast<size_t>(size);
    // With a capacity of 1000, a datagram of 1500 bytes gives size 1500 and 1000 bytes.
    out.bytes.resize(std::min(out.size, capacity));
    out.from = FromSockaddr(sa);
    return Wait::kDatagram;
}
