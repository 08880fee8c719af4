#include "UdpSocket.h"

#include <winsock2.h>

#include <algorithm>
#include <limits>

#include "ToolError.h"
#include "os/ErrorText.h"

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

// Winsock keeps its errors apart from errno, and a further socket call could replace this one, so
// it is read right after the failure.
std::string LastErrorText() {
    int error = WSAGetLastError();
    return std::to_string(error) + ": " + os::ErrorText(error);
}

[[noreturn]] void Fail(const std::string& what) {
    throw ToolError(what + ": " + LastErrorText(), kSocketFailure);
}

}  // namespace

// Owns the clean-up so that the constructor can simply throw: members already built are destroyed
// even when the constructor of UdpSocket fails. The socket is closed before WSACleanup, while the
// library still runs.
struct UdpSocket::Native {
    SOCKET socket = INVALID_SOCKET;
    bool started = false;

    ~Native() {
        if (socket != INVALID_SOCKET) {
            closesocket(socket);
        }
        if (started) {
            WSACleanup();
        }
    }
};

UdpSocket::UdpSocket(const Ipv4Endpoint& local, bool allowBroadcast)
    : m_native(std::make_unique<Native>()) {
    WSADATA data;
    int started = WSAStartup(MAKEWORD(2, 2), &data);
    // WSAStartup returns its error directly, and WSAGetLastError cannot be relied on before it has
    // succeeded, so Fail is not used here.
    if (started != 0) {
        throw ToolError("cannot start the socket library: " + std::to_string(started) + ": " +
                            os::ErrorText(started),
                        kSocketFailure);
    }
    // Set at once, so that any later throw is matched by a WSACleanup.
    m_native->started = true;
    m_native->socket = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (m_native->socket == INVALID_SOCKET) {
        Fail("cannot open a UDP socket");
    }
    BOOL broadcast = allowBroadcast ? TRUE : FALSE;
    sockaddr_in sa = ToSockaddr(local);
    if (setsockopt(m_native->socket, SOL_SOCKET, SO_BROADCAST,
                   reinterpret_cast<const char*>(&broadcast), sizeof broadcast) != 0 ||
        bind(m_native->socket, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
        Fail("cannot bind to " + EndpointText(local));
    }
}

// Defined here, where Native is complete, as unique_ptr needs for deleting it.
UdpSocket::~UdpSocket() = default;

size_t UdpSocket::GrowReceiveBuffer(size_t bytes) {
    int asked = static_cast<int>(std::min<size_t>(bytes, std::numeric_limits<int>::max()));
    int now = 0;
    int length = sizeof now;
    setsockopt(m_native->socket, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&asked),
               sizeof asked);
    if (getsockopt(m_native->socket, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<char*>(&now),
                   &length) != 0) {
        return 0;
    }
    return static_cast<size_t>(now);
}

// After a bind to port 0 this gives the port the system chose.
Ipv4Endpoint UdpSocket::LocalEndpoint() const {
    sockaddr_in sa{};
    int length = sizeof sa;
    if (getsockname(m_native->socket, reinterpret_cast<sockaddr*>(&sa), &length) != 0) {
        Fail("cannot read the socket's address");
    }
    return FromSockaddr(sa);
}

bool UdpSocket::SendTo(const Ipv4Endpoint& to, const std::vector<uint8_t>& bytes,
                       std::string& error) {
    sockaddr_in sa = ToSockaddr(to);
    int sent = sendto(m_native->socket, reinterpret_cast<const char*>(bytes.data()),
                      static_cast<int>(bytes.size()), 0, reinterpret_cast<const sockaddr*>(&sa),
                      sizeof sa);
    if (sent == SOCKET_ERROR) {
        error = LastErrorText();
        return false;
    }
    return true;
}

UdpSocket::Wait UdpSocket::AwaitReadable(int timeoutMs, int wakeFd) {
    // Callers must pass a negative wakeFd; any other value is refused before the wait starts.
    if (wakeFd >= 0) {
        throw ToolError("a wake descriptor is not available on Windows", kSocketFailure);
    }
    WSAPOLLFD fd{};
    fd.fd = m_native->socket;
    fd.events = POLLRDNORM;
    int ready = WSAPoll(&fd, 1, timeoutMs);
    if (ready == SOCKET_ERROR) {
        Fail("cannot wait for a datagram");
    }
    // An error state on the socket counts as ready too; the receive that follows then reports it.
    return ready == 0 ? Wait::kNothing : Wait::kDatagram;
}

UdpSocket::Wait UdpSocket::Receive(Datagram& out, size_t capacity, int timeoutMs, int wakeFd) {
    Wait wait = AwaitReadable(timeoutMs, wakeFd);
    if (wait != Wait::kDatagram) {
        return wait;
    }
    out.bytes.resize(capacity);
    sockaddr_in sa{};
    int length = sizeof sa;
    int size = recvfrom(m_native->socket, reinterpret_cast<char*>(out.bytes.data()),
                        static_cast<int>(capacity), 0, reinterpret_cast<sockaddr*>(&sa), &length);
    if (size == SOCKET_ERROR) {
        // Kept in a variable because two tests below depend on the same code.
        int error = WSAGetLastError();
        // The system reports an earlier send's "port unreachable" on the next receive; that is
        // no datagram. A datagram longer than the buffer is kept cut, at its first bytes.
        if (error == WSAECONNRESET || error == WSAEWOULDBLOCK) {
            return Wait::kNothing;
        }
        if (error != WSAEMSGSIZE) {
            Fail("cannot receive");
        }
        // The call gave an error instead of a length, yet the buffer is full. With a capacity of
        // 1024, a datagram of 1500 bytes is therefore reported with size 1024.
        size = static_cast<int>(capacity);
    }
    out.size = static_cast<size_t>(size);
    out.bytes.resize(std::min(out.size, capacity));
    out.from = FromSockaddr(sa);
    return Wait::kDatagram;
}

UdpSocket::Wait UdpSocket::ReceiveMany(std::vector<Datagram>& out, size_t& count, size_t capacity,
                                       int timeoutMs, int wakeFd) {
    count = 0;
    // Guards out[0] below, and still waits as asked; kDatagram then comes with a count of 0.
    if (out.empty()) {
        return AwaitReadable(timeoutMs, wakeFd);
    }
    // One datagram a call: Windows has no call that takes several.
    Wait wait = Receive(out[0], capacity, timeoutMs, wakeFd);
    // `count` is 1 or 0 here, however many entries `out` has; callers loop to get the rest.
    if (wait == Wait::kDatagram) {
        count = 1;
    }
    return wait;
}

void UdpSocket::SendMany(std::vector<Outgoing>& out) {
    for (Outgoing& o : out) {
        o.error.clear();
        // The result can be ignored: SendTo fills the text on failure and leaves it empty
        // otherwise, and the loop goes on to the next datagram either way.
        SendTo(o.to, *o.bytes, o.error);
    }
}
