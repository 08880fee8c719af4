#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/Ipv4Endpoint.h"

// Exit status of a server whose socket cannot be opened, bound or used.
inline constexpr int kSocketFailure = 1;

// The report server's bound UDP/IPv4 socket: waits that a wake descriptor ends, and datagrams
// taken and sent in batches, which the core's socket (os/UdpSocket.h), made for one agent's
// traffic, does not offer. Linux only, as the server is.
class UdpSocket {
public:
    struct Datagram {
        std::vector<uint8_t> bytes;  // at most the capacity asked for
        size_t size = 0;             // the datagram's full size
        Ipv4Endpoint from;
    };
    // kNothing: no datagram yet (the time ran out or the wait was interrupted); check the clock.
    enum class Wait { kDatagram, kNothing, kWoken };

    // Throws ToolError with kSocketFailure when the socket cannot be had or bound. Without
    // `allowBroadcast`, a send to a broadcast address fails.
    UdpSocket(const Ipv4Endpoint& local, bool allowBroadcast);
    ~UdpSocket();
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    // Asks for a receive queue of `bytes`, which the system may cap (on Linux at
    // net.core.rmem_max); returns what the socket has now.
    size_t GrowReceiveBuffer(size_t bytes);

    // Waits up to `timeoutMs` (negative: without limit) for datagrams, then takes every datagram
    // already queued, up to `out.size()` of them, in one call, keeping the first `capacity` bytes
    // of each; `count` says how many were taken. kWoken when `wakeFd` (if not negative) becomes
    // readable first.
    Wait ReceiveMany(std::vector<Datagram>& out, size_t& count, size_t capacity, int timeoutMs,
                     int wakeFd = -1);

    struct Outgoing {
        Ipv4Endpoint to;
        const std::vector<uint8_t>* bytes = nullptr;
        std::string error;  // why it was not handed to the network; empty when it was
    };
    // Sends each datagram, with as few calls as the system allows.
    void SendMany(std::vector<Outgoing>& out);

private:
    // Waits on the socket and `wakeFd`: kDatagram when the socket is readable.
    Wait AwaitReadable(int timeoutMs, int wakeFd);

    // The system's socket, and what its calls keep from one to the next.
    struct Native;
    std::unique_ptr<Native> m_native;
};
