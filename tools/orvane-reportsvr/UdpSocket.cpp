#include "orvane-reportsvr/UdpSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "common/ToolError.h"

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

}  // namespace

struct UdpSocket::Native {
    int fd = -1;
    // The system's message headers for ReceiveMany and SendMany, kept from one call to the next.
    std::vector<sockaddr_in> addresses;
    std::vector<iovec> buffers;
    std::vector<mmsghdr> messages;

    // `count` headers, each with one buffer and its address; the buffers are set by the caller.
    mmsghdr* Prepare(size_t count) {
        addresses.resize(count);
        buffers.resize(count);
        messages.resize(count);
        for (size_t i = 0; i < count; ++i) {
            messages[i] = {};
            messages[i].msg_hdr.msg_name = &addresses[i];
            messages[i].msg_hdr.msg_namelen = sizeof addresses[i];
            messages[i].msg_hdr.msg_iov = &buffers[i];
            messages[i].msg_hdr.msg_iovlen = 1;
        }
        return messages.data();
    }
};

namespace {

[[noreturn]] void Fail(const std::string& what) {
    throw ToolError(what + ": " + std::strerror(errno), kSocketFailure);
}

}  // namespace

UdpSocket::UdpSocket(const Ipv4Endpoint& local, bool allowBroadcast)
    : m_native(std::make_unique<Native>()) {
    int& fd = m_native->fd;
    fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        Fail("cannot open a UDP socket");
    }
    int broadcast = allowBroadcast ? 1 : 0;
    sockaddr_in sa = ToSockaddr(local);
    if (setsockopt(m_native->fd, SOL_SOCKET, SO_BROADCAST, &broadcast, sizeof broadcast) != 0 ||
        bind(m_native->fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
        int saved = errno;
        close(fd);
        errno = saved;
        Fail("cannot bind to " + EndpointText(local));
    }
}

UdpSocket::~UdpSocket() {
    close(m_native->fd);
}

size_t UdpSocket::GrowReceiveBuffer(size_t bytes) {
    int asked = static_cast<int>(std::min<size_t>(bytes, std::numeric_limits<int>::max()));
    int now = 0;
    socklen_t length = sizeof now;
    setsockopt(m_native->fd, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&asked),
               sizeof asked);
    if (getsockopt(m_native->fd, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<char*>(&now), &length) !=
        0) {
        return 0;
    }
    return static_cast<size_t>(now);
}

UdpSocket::Wait UdpSocket::AwaitReadable(int timeoutMs, int wakeFd) {
    pollfd fds[2] = {{m_native->fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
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
    if (wakeFd >= 0 && fds[1].revents != 0) {
        return Wait::kWoken;
    }
    return Wait::kDatagram;
}

UdpSocket::Wait UdpSocket::ReceiveMany(std::vector<Datagram>& out, size_t& count, size_t capacity,
                                       int timeoutMs, int wakeFd) {
    count = 0;
    Wait wait = AwaitReadable(timeoutMs, wakeFd);
    if (wait != Wait::kDatagram || out.empty()) {
        return wait;
    }
    mmsghdr* headers = m_native->Prepare(out.size());
    for (size_t i = 0; i < out.size(); ++i) {
        out[i].bytes.resize(capacity);
        m_native->buffers[i] = {out[i].bytes.data(), capacity};
    }
    // MSG_TRUNC as in Receive: msg_len is then the full size of each datagram.
    int taken = recvmmsg(m_native->fd, headers, static_cast<unsigned>(out.size()),
                         MSG_TRUNC | MSG_DONTWAIT, nullptr);
    if (taken < 0) {
        if (errno == EAGAIN || errno == EINTR) {
            return Wait::kNothing;
        }
        Fail("cannot receive");
    }
    count = static_cast<size_t>(taken);
    for (size_t i = 0; i < count; ++i) {
        out[i].size = headers[i].msg_len;
        out[i].bytes.resize(std::min(out[i].size, capacity));
        out[i].from = FromSockaddr(m_native->addresses[i]);
    }
    return count > 0 ? Wait::kDatagram : Wait::kNothing;
}

void UdpSocket::SendMany(std::vector<Outgoing>& out) {
    mmsghdr* headers = m_native->Prepare(out.size());
    for (size_t i = 0; i < out.size(); ++i) {
        m_native->addresses[i] = ToSockaddr(out[i].to);
        // sendmmsg() takes no const buffers; it only reads them.
        m_native->buffers[i] = {const_cast<uint8_t*>(out[i].bytes->data()), out[i].bytes->size()};
        out[i].error.clear();
    }
    // sendmmsg() stops at the first datagram that fails and says so only when it is the first of
    // the call; the rest are sent by the next call.
    size_t next = 0;
    while (next < out.size()) {
        int sent =
            sendmmsg(m_native->fd, headers + next, static_cast<unsigned>(out.size() - next), 0);
        if (sent < 0) {
            if (errno == EINTR) {
                continue;
            }
            out[next++].error = std::strerror(errno);
        } else {
            next += static_cast<size_t>(sent);
        }
    }
}
