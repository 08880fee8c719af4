#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "protocol/CfgUpdateReq.h"

// Round trips of update requests, for bench/run:
//   orvane-bench-udp echo PORT
//       the anchor: a bare UDP server that sends every datagram straight back; runs until it
//       is killed (bench/run runs it in a network namespace that it removes).
//   orvane-bench-udp ping COUNT ADDR:PORT...
//       sends COUNT update requests to each server in turn, one at a time, and prints one line
//       per round: the round-trip time in nanoseconds for each server, in the order given, or
//       -1 for a request with no answer within a second.
namespace {

bool ParseEndpoint(const std::string& text, sockaddr_in& out) {
    size_t colon = text.rfind(':');
    out = {};
    out.sin_family = AF_INET;
    if (colon == std::string::npos ||
        inet_pton(AF_INET, text.substr(0, colon).c_str(), &out.sin_addr) != 1) {
        return false;
    }
    int port = std::atoi(text.c_str() + colon + 1);
    out.sin_port = htons(static_cast<uint16_t>(port));
    return port > 0 && port < 65536;
}

int Echo(int port) {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<uint16_t>(port));
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        std::perror("orvane-bench-udp: bind");
        return 1;
    }
    uint8_t buffer[65536];
    for (;;) {
        sockaddr_in from{};
        socklen_t fromSize = sizeof from;
        ssize_t n =
            recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromSize);
        if (n >= 0) {
            sendto(fd, buffer, static_cast<size_t>(n), 0, reinterpret_cast<sockaddr*>(&from),
                   fromSize);
        }
    }
}

// One request and its answer; the time in nanoseconds, or -1 when none came within a second.
long long RoundTrip(int fd, const std::vector<uint8_t>& request, const sockaddr_in& to) {
    uint8_t answer[8192];
    auto start = std::chrono::steady_clock::now();
    if (sendto(fd, request.data(), request.size(), 0, reinterpret_cast<const sockaddr*>(&to),
               sizeof to) < 0) {
        return -1;
    }
    pollfd ready{fd, POLLIN, 0};
    while (poll(&ready, 1, 1000) == 1) {
        sockaddr_in from{};
        socklen_t fromSize = sizeof from;
        ssize_t n =
            recvfrom(fd, answer, sizeof answer, 0, reinterpret_cast<sockaddr*>(&from), &fromSize);
        // A late answer to an earlier request that timed out is not this one's.
        if (n > 0 && from.sin_addr.s_addr == to.sin_addr.s_addr && from.sin_port == to.sin_port) {
            return std::chrono::duration_cast<std::chrono::nanoseconds>(
                       std::chrono::steady_clock::now() - start)
                .count();
        }
    }
    return -1;
}

int Ping(int count, const std::vector<sockaddr_in>& servers) {
    CfgUpdateReqPacket packet;
    packet.m_Data.m_dwBarId = 1001;
    std::vector<uint8_t> request;
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0 || !EncodePacketForSend(packet, request)) {
        std::perror("orvane-bench-udp: socket");
        return 1;
    }
    for (int i = 0; i < count; ++i) {
        for (size_t s = 0; s < servers.size(); ++s) {
            std::printf(s == 0 ? "%lld" : " %lld", RoundTrip(fd, request, servers[s]));
        }
        std::printf("\n");
    }
    close(fd);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 2 && args[0] == "echo") {
        return Echo(std::atoi(args[1].c_str()));
    }
    if (args.size() >= 3 && args[0] == "ping") {
        std::vector<sockaddr_in> servers(args.size() - 2);
        for (size_t i = 2; i < args.size(); ++i) {
            if (!ParseEndpoint(args[i], servers[i - 2])) {
                std::fprintf(stderr, "orvane-bench-udp: bad address %s\n", args[i].c_str());
                return 2;
            }
        }
        return Ping(std::atoi(args[1].c_str()), servers);
    }
    std::fprintf(stderr, "usage: orvane-bench-udp echo PORT | ping COUNT ADDR:PORT...\n");
    return 2;
}
