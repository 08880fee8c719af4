#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "protocol/CfgUpdateReq.h"

// Round trips of update requests, for bench/run:
//   orvane-bench-udp echo PORT [ANSWER_BYTES]
//       the anchor: a bare UDP server, one thread, that answers every datagram at once with
//       recvfrom and sendto: the datagram itself, or, with ANSWER_BYTES, the datagram padded to
//       that length, so that its answers are as long as the report server's; runs
//       until it is killed (bench/run runs it in a network namespace that it removes).
//   orvane-bench-udp rate REPETITIONS WINDOW:ROUNDS[,WINDOW:ROUNDS...] [--sources ADDR/COUNT]
//                    ADDR:PORT...
//       in each repetition, one batch for each window and server, the batches in a shuffled
//       order: ROUNDS update requests with at most WINDOW of them waiting for their answer (1:
//       one at a time). Prints one line per batch: "repetition window server seconds lost", the
//       server as its index in the order given, lost the requests whose answer did not come
//       within a second (the batch's time then includes that second). With --sources, the
//       requests go out from COUNT source addresses in turn, ADDR and the same host number in
//       the next COUNT - 1 /24 networks (10.64.0.1/4: 10.64.0.1, 10.64.1.1, 10.64.2.1,
//       10.64.3.1), which must be addresses of this host: a fleet of PCs in as many networks.
namespace {

// How long an answer may take before the requests still waiting count as lost.
constexpr int kAnswerTimeoutMs = 1000;

struct Sources {
    uint32_t first = 0;  // host order; 0: the socket's own address
    uint32_t count = 1;
};

struct Window {
    int width = 1;
    int rounds = 0;
};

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

bool ParseWindows(const std::string& text, std::vector<Window>& out) {
    size_t start = 0;
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        std::string item = text.substr(start, comma - start);
        Window w;
        if (std::sscanf(item.c_str(), "%d:%d", &w.width, &w.rounds) != 2 || w.width < 1 ||
            w.rounds < 1) {
            return false;
        }
        out.push_back(w);
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
    return !out.empty();
}

int Echo(int port, size_t answerBytes) {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<uint16_t>(port));
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        std::perror("orvane-bench-udp: bind");
        return 1;
    }
    uint8_t buffer[65536] = {};
    answerBytes = std::min(answerBytes, sizeof buffer);
    for (;;) {
        sockaddr_in from{};
        socklen_t fromSize = sizeof from;
        ssize_t n =
            recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromSize);
        if (n >= 0) {
            size_t length = std::max(static_cast<size_t>(n), answerBytes);
            sendto(fd, buffer, length, 0, reinterpret_cast<sockaddr*>(&from), fromSize);
        }
    }
}

// Throws away whatever is queued: late answers of an earlier batch are not this one's.
void Drain(int fd) {
    uint8_t answer[8192];
    while (recv(fd, answer, sizeof answer, MSG_DONTWAIT) >= 0) {
    }
}

bool ParseSources(const std::string& text, Sources& out) {
    size_t slash = text.find('/');
    in_addr first{};
    if (slash == std::string::npos ||
        inet_pton(AF_INET, text.substr(0, slash).c_str(), &first) != 1) {
        return false;
    }
    out.first = ntohl(first.s_addr);
    long count = std::atol(text.c_str() + slash + 1);
    out.count = static_cast<uint32_t>(count);
    return count >= 1 && count <= 1 << 16;
}

// Sends one datagram, from the next of `sources` when there are several.
ssize_t SendFrom(int fd, const std::vector<uint8_t>& request, const sockaddr_in& to,
                 const Sources& sources, uint32_t& next) {
    if (sources.first == 0) {
        return sendto(fd, request.data(), request.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                      sizeof to);
    }
    in_pktinfo info{};
    info.ipi_spec_dst.s_addr = htonl(sources.first + (next << 8));
    next = (next + 1) % sources.count;
    alignas(cmsghdr) uint8_t control[CMSG_SPACE(sizeof info)] = {};
    iovec data{const_cast<uint8_t*>(request.data()), request.size()};
    msghdr message{};
    message.msg_name = const_cast<sockaddr_in*>(&to);
    message.msg_namelen = sizeof to;
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* head = CMSG_FIRSTHDR(&message);
    head->cmsg_level = IPPROTO_IP;
    head->cmsg_type = IP_PKTINFO;
    head->cmsg_len = CMSG_LEN(sizeof info);
    std::memcpy(CMSG_DATA(head), &info, sizeof info);
    return sendmsg(fd, &message, 0);
}

// One batch; its time in seconds, and the requests that got no answer in `lost`.
double Batch(int fd, const std::vector<uint8_t>& request, const sockaddr_in& to,
             const Sources& sources, uint32_t& next, const Window& window, int& lost) {
    uint8_t answer[8192];
    int sent = 0;
    int waiting = 0;
    int answered = 0;
    lost = 0;
    Drain(fd);
    auto start = std::chrono::steady_clock::now();
    while (answered + lost < window.rounds) {
        while (waiting < window.width && sent < window.rounds) {
            if (SendFrom(fd, request, to, sources, next) < 0) {
                ++lost;
            } else {
                ++waiting;
            }
            ++sent;
        }
        if (waiting == 0) {
            continue;
        }
        pollfd ready{fd, POLLIN, 0};
        if (poll(&ready, 1, kAnswerTimeoutMs) != 1) {
            lost += waiting;
            waiting = 0;
            continue;
        }
        // Everything queued is taken before the window is topped up again.
        for (;;) {
            sockaddr_in from{};
            socklen_t fromSize = sizeof from;
            ssize_t n = recvfrom(fd, answer, sizeof answer, MSG_DONTWAIT,
                                 reinterpret_cast<sockaddr*>(&from), &fromSize);
            if (n < 0) {
                break;
            }
            if (n > 0 && waiting > 0 && from.sin_addr.s_addr == to.sin_addr.s_addr &&
                from.sin_port == to.sin_port) {
                --waiting;
                ++answered;
            }
        }
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int Rate(int repetitions, const std::vector<Window>& windows, const Sources& sources,
         const std::vector<sockaddr_in>& servers) {
    CfgUpdateReqPacket packet;
    packet.m_Data.m_dwBarId = 1001;
    std::vector<uint8_t> request;
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0 || !EncodePacketForSend(packet, request)) {
        std::perror("orvane-bench-udp: socket");
        return 1;
    }
    // Room for a full window of answers of up to 8192 bytes each.
    int room = 1 << 22;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
    std::vector<std::pair<size_t, size_t>> batches;  // (window, server)
    for (size_t w = 0; w < windows.size(); ++w) {
        for (size_t s = 0; s < servers.size(); ++s) {
            batches.emplace_back(w, s);
        }
    }
    std::mt19937 shuffle(20261217);
    uint32_t next = 0;
    for (int rep = 0; rep < repetitions; ++rep) {
        std::shuffle(batches.begin(), batches.end(), shuffle);
        for (const auto& [w, s] : batches) {
            int lost = 0;
            double seconds = Batch(fd, request, servers[s], sources, next, windows[w], lost);
            std::printf("%d %d %zu %.9f %d\n", rep, windows[w].width, s, seconds, lost);
        }
    }
    close(fd);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if ((args.size() == 2 || args.size() == 3) && args[0] == "echo") {
        long answerBytes = args.size() == 3 ? std::atol(args[2].c_str()) : 0;
        return Echo(std::atoi(args[1].c_str()), static_cast<size_t>(std::max(answerBytes, 0L)));
    }
    std::vector<Window> windows;
    if (args.size() >= 4 && args[0] == "rate" && ParseWindows(args[2], windows)) {
        size_t at = 3;
        Sources sources;
        if (args[at] == "--sources") {
            if (args.size() < 6 || !ParseSources(args[at + 1], sources)) {
                std::fprintf(stderr, "orvane-bench-udp: --sources: expected ADDR/COUNT\n");
                return 2;
            }
            at += 2;
        }
        std::vector<sockaddr_in> servers(args.size() - at);
        for (size_t i = at; i < args.size(); ++i) {
            if (!ParseEndpoint(args[i], servers[i - at])) {
                std::fprintf(stderr, "orvane-bench-udp: bad address %s\n", args[i].c_str());
                return 2;
            }
        }
        return Rate(std::atoi(args[1].c_str()), windows, sources, servers);
    }
    std::fprintf(stderr,
                 "usage: orvane-bench-udp echo PORT [ANSWER_BYTES] | rate REPETITIONS "
                 "WINDOW:ROUNDS[,WINDOW:ROUNDS...] [--sources ADDR/COUNT] ADDR:PORT...\n");
    return 2;
}
