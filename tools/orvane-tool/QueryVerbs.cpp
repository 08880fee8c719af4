#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "common/Ipv4Endpoint.h"
#include "common/OptionReader.h"
#include "common/OptionValues.h"
#include "common/PacketJson.h"
#include "common/ToolError.h"
#include "orvane-tool/ToolIo.h"
#include "orvane-tool/Verbs.h"
#include "os/ErrorText.h"
#include "os/Resolver.h"
#include "os/UdpSocket.h"
#include "protocol/CfgUpdateReq.h"

namespace {

constexpr uint32_t kMaxWaitSeconds = 3600;
// Exit status of a query that nothing answered within the wait.
constexpr int kNoAnswer = 9;
// Exit status of a query whose socket cannot be opened, bound or used.
constexpr int kSocketFailure = 1;
// Room for the largest UDP datagram, so that every answer is shown whole.
constexpr size_t kReceiveCapacity = 65536;

struct QueryOptions {
    Ipv4Endpoint to;
    uint32_t barId = 0;
    Json stamp = Json::object();
    double waitSeconds = 6;
    uint16_t fromPort = 0;
    uint32_t maxAnswers = 0;  // 0: no limit
    bool broadcast = false;
    // Tells an explicit --max-answers 0 from the default 0: with --to, the first means no limit
    // and the second becomes 1.
    bool maxAnswersGiven = false;
};

QueryOptions ParseQueryOptions(const std::vector<std::string>& args) {
    QueryOptions o;
    int destinations = 0;
    OptionReader r(args);
    while (r.Next()) {
        if (r.Is("--to")) {
            o.to = ParseIpv4Endpoint("--to", r.Value());
            if (o.to.address == 0xFFFFFFFFu) {
                throw ToolError("--to: 255.255.255.255 is the broadcast address; use --broadcast " +
                                std::to_string(o.to.port) + " to ask the whole LAN");
            }
            ++destinations;
        } else if (r.Is("--broadcast")) {
            o.to.address = 0xFFFFFFFFu;
            o.broadcast = true;
            o.to.port = static_cast<uint16_t>(ParseUnsigned("--broadcast", r.Value(), 65535));
            if (o.to.port == 0) {
                throw ToolError("--broadcast: port 0 cannot be sent to");
            }
            ++destinations;
        } else if (r.Is("--bar-id")) {
            o.barId = ParseUnsigned("--bar-id", r.Value(), 0xFFFFFFFFu);
        } else if (r.Is("--stamp")) {
            std::string text = r.Value();
            // With exceptions turned off the parser returns a discarded value for bad text, so the
            // error below can quote what was typed.
            o.stamp = Json::parse(text, nullptr, false);
            if (o.stamp.is_discarded()) {
                throw ToolError("--stamp: not JSON: '" + text + "'");
            }
        } else if (r.Is("--wait")) {
            o.waitSeconds = ParseSeconds("--wait", r.Value(), kMaxWaitSeconds);
        } else if (r.Is("--from-port")) {
            o.fromPort = static_cast<uint16_t>(ParseUnsigned("--from-port", r.Value(), 65535));
        } else if (r.Is("--max-answers")) {
            o.maxAnswers = ParseUnsigned("--max-answers", r.Value(), 0xFFFFFFFFu);
            o.maxAnswersGiven = true;
        } else {
            r.Unknown("orvane-tool");
        }
    }
    // Both options raise the same count, so a repeated --to is refused just like a mix of the two
    // or neither.
    if (destinations != 1) {
        throw ToolError("query: give exactly one of --to ADDR:PORT and --broadcast PORT");
    }
    // One address asked: its first answer is the answer.
    if (!o.broadcast && !o.maxAnswersGiven) {
        o.maxAnswers = 1;
    }
    return o;
}

// The command is fixed and the bar id is already a parsed number, so an encoding error is put down
// to --stamp, the one free-form value.
std::vector<uint8_t> EncodeRequest(const QueryOptions& o) {
    try {
        return PacketFromJson(
            Json{{"cmd", CfgUpdateReq::kCmd}, {"barId", o.barId}, {"stamp", o.stamp}});
    } catch (const ToolError& e) {
        throw ToolError(std::string("--stamp: ") + e.what());
    }
}

std::string HexOf(const std::vector<uint8_t>& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (uint8_t b : bytes) {
        hex += kDigits[b >> 4];
        hex += kDigits[b & 0xF];
    }
    return hex;
}

// The socket's addresses are in network byte order, the options' in host order.
os::SockAddrV4 SockAddrOf(const Ipv4Endpoint& endpoint) {
    const uint8_t bytes[4] = {
        static_cast<uint8_t>(endpoint.address >> 24), static_cast<uint8_t>(endpoint.address >> 16),
        static_cast<uint8_t>(endpoint.address >> 8), static_cast<uint8_t>(endpoint.address)};
    os::SockAddrV4 addr;
    std::memcpy(&addr.addr, bytes, sizeof bytes);
    addr.port = endpoint.port;
    return addr;
}

Ipv4Endpoint EndpointOf(const os::SockAddrV4& addr) {
    uint8_t bytes[4];
    std::memcpy(bytes, &addr.addr, sizeof bytes);
    return {
        uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3],
        addr.port};
}

// The socket library, held for the query's socket (on Windows it must be started first).
class SocketLibrary {
public:
    SocketLibrary() : m_started(os::StartSocketLibrary()) {}
    ~SocketLibrary() {
        if (m_started) {
            os::EndSocketLibrary();
        }
    }
    SocketLibrary(const SocketLibrary&) = delete;
    SocketLibrary& operator=(const SocketLibrary&) = delete;

private:
    bool m_started;
};

[[noreturn]] void SocketFailure(const std::string& what, const os::IUdpSocket& socket) {
    throw ToolError(what + ": " + os::ErrorText(socket.LastError()), kSocketFailure);
}

// An answer that does not decode is still shown, with the reason and its bytes.
Json AnswerToJson(const std::vector<uint8_t>& bytes, const os::SockAddrV4& from) {
    Json j{{"from", EndpointText(EndpointOf(from))}, {"size", bytes.size()}};
    try {
        uint32_t trailing = 0;
        j["packet"] = PacketToJson(bytes, &trailing);
        if (trailing > 0) {
            j["trailingBytes"] = trailing;
        }
    } catch (const ToolError& e) {
        j["error"] = e.what();
        j["hex"] = HexOf(bytes);
    }
    return j;
}

}  // namespace

int Query(const std::vector<std::string>& args) {
    QueryOptions o = ParseQueryOptions(args);
    std::vector<uint8_t> request = EncodeRequest(o);

    SocketLibrary library;
    std::unique_ptr<os::IUdpSocket> socket = os::CreateUdpSocket();
    if (!socket) {
        throw ToolError("cannot open a UDP socket", kSocketFailure);
    }
    // Only --broadcast may broadcast: the system then refuses a subnet's broadcast address
    // given to --to, which would ask every PC while the query waits for one.
    const Ipv4Endpoint local{0, o.fromPort};
    if ((o.broadcast && !socket->EnableBroadcast()) || !socket->Bind(SockAddrOf(local))) {
        SocketFailure("cannot bind to " + EndpointText(local), *socket);
    }
    const int sent = socket->SendTo(request.data(), request.size(), SockAddrOf(o.to));
    if (sent < 0) {
        throw ToolError(
            "cannot send to " + EndpointText(o.to) + ": " +
                (sent == os::IUdpSocket::kWouldBlock ? std::string("the socket's buffer is full")
                                                     : os::ErrorText(socket->LastError())) +
                (o.broadcast ? "" : " (for a broadcast address use --broadcast)"),
            kSocketFailure);
    }

    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline =
        Clock::now() +
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.waitSeconds));
    std::vector<uint8_t> buffer(kReceiveCapacity);
    uint32_t answers = 0;
    while (o.maxAnswers == 0 || answers < o.maxAnswers) {
        auto left = std::chrono::duration<double, std::milli>(deadline - Clock::now()).count();
        if (left <= 0) {
            break;
        }
        if (!socket->WaitReadable(static_cast<uint32_t>(std::ceil(left)))) {
            continue;
        }
        os::SockAddrV4 from;
        int size = socket->RecvFrom(buffer.data(), buffer.size(), from);
        if (size == os::IUdpSocket::kError) {
            SocketFailure("cannot receive", *socket);
        }
        // A refusal of the request by its destination (Windows reports one) is no answer.
        if (size < 0) {
            continue;
        }
        std::vector<uint8_t> bytes(buffer.begin(), buffer.begin() + size);
        WriteOutput(AnswerToJson(bytes, from).dump() + "\n");
        // With --to, only the address asked counts: a stray datagram does not end the wait.
        if (o.broadcast || from.addr == SockAddrOf(o.to).addr) {
            ++answers;
        }
    }
    return answers > 0 ? 0 : kNoAnswer;
}
