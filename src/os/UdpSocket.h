#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace os {

// An IPv4 socket address: the address in network byte order, the port in host order.
struct SockAddrV4 {
    uint32_t addr = 0;
    uint16_t port = 0;

    bool operator==(const SockAddrV4&) const = default;
};

// The dotted form of an address in network byte order ("10.77.0.2").
std::string DottedAddress(uint32_t addr);

// One UDP socket over IPv4.
class IUdpSocket {
public:
    static constexpr int kError = -1;
    static constexpr int kTooLong = -2;  // a datagram longer than the buffer: not processed
    // An earlier send was refused by its destination (a port unreachable came back): no
    // datagram is at hand and the socket is fine.
    static constexpr int kReset = -3;
    // A send that would have had to wait for room in the socket's buffer: nothing was sent.
    static constexpr int kWouldBlock = -4;

    virtual ~IUdpSocket() = default;
    virtual bool EnableBroadcast() = 0;
    virtual bool Bind(const SockAddrV4& local) = 0;
    virtual bool LocalAddress(SockAddrV4& local) = 0;
    // Hands one datagram to the socket without waiting: the number of bytes handed over,
    // kWouldBlock when the socket's buffer is full (as with answers to hosts that never reply to
    // ARP), or kError.
    virtual int SendTo(const void* data, size_t size, const SockAddrV4& to) = 0;
    // Waits at most `timeoutMs` for a datagram to read; true when one is at hand (or the socket
    // was interrupted, which the next RecvFrom reports).
    virtual bool WaitReadable(uint32_t timeoutMs) = 0;
    // Blocks for one datagram: its size (0 for an empty one), kError, kTooLong (with the
    // source filled in) or kReset.
    virtual int RecvFrom(void* buffer, size_t capacity, SockAddrV4& from) = 0;
    // Makes a blocked RecvFrom return (with kError) and every later call fail; the socket stays
    // open until it is destroyed, so its descriptor cannot be reused meanwhile.
    virtual void Interrupt() = 0;
    // The last error of the socket library, for the trace.
    virtual int LastError() const = 0;
};

// A new UDP socket (IPv4, datagram, UDP), or null.
std::unique_ptr<IUdpSocket> CreateUdpSocket();

}  // namespace os
