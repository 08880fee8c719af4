/*
 * Sends one encoded request over UDP and prints every datagram received as one line of JSON, until
 * the wait runs out or enough answers have counted. The arguments are parsed into a QueryOptions
 * and the request is encoded from it before a socket is opened, so bad input fails with nothing
 * sent. The same socket sends and receives, so replies to the request's source port arrive here.
 * The exit status depends on the answers that counted, not on the lines printed.
 */
#include <chrono>
#include <cmath>
#include <cstdio>

#include "Ipv4Endpoint.h"
#include "OptionReader.h"
#include "OptionValues.h"
#include "PacketJson.h"
#include "ToolError.h"
#include "ToolIo.h"
#include "UdpSocket.h"
#include "Verbs.h"
#include "protocol/CfgUpdateReq.h"

namespace {

constexpr uint32_t kMaxWaitSeconds = 3600;
// Exit status of a query that nothing answered within the wait.
constexpr int kNoAnswer = 9;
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

// An answer that does not decode is still shown, with the reason and its bytes.
Json AnswerToJson(const UdpSocket::Datagram& d) {
    Json j{{"from", EndpointText(d.from)}, {"size", d.size}};
    try {
        uint32_t trailing = 0;
        // The right side is evaluated before j["packet"] is created, so a packet that fails to
        // decode leaves no empty "packet" key beside "error" and "hex".
        j["packet"] = PacketToJson(d.bytes, &trailing);
        if (trailing > 0) {
            j["trailingBytes"] = trailing;
        }
    } catch (const ToolError& e) {
        j["error"] = e.what();
        j["hex"] = HexOf(d.bytes);
    }
    return j;
}

}  // namespace

int Query(const std::vector<std::string>& args) {
    QueryOptions o = ParseQueryOptions(args);
    std::vector<uint8_t> request = EncodeRequest(o);

    // Only --broadcast may broadcast: the system then refuses a subnet's broadcast address
    // given to --to, which would ask every PC while the query waits for one.
    UdpSocket socket(Ipv4Endpoint{0, o.fromPort}, o.broadcast);
    std::string error;
    if (!socket.SendTo(o.to, request, error)) {
        throw ToolError("cannot send to " + EndpointText(o.to) + ": " + error +
                            (o.broadcast ? "" : " (for a broadcast address use --broadcast)"),
                        kSocketFailure);
    }

    using Clock = std::chrono::steady_clock;
    // One deadline is fixed for the whole wait, so datagrams that do not count cannot prolong it,
    // and the steady clock ignores changes to the system time. The cast turns fractional seconds
    // into the clock's own ticks.
    const Clock::time_point deadline =
        Clock::now() +
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.waitSeconds));
    uint32_t answers = 0;
    while (o.maxAnswers == 0 || answers < o.maxAnswers) {
        auto left = std::chrono::duration<double, std::milli>(deadline - Clock::now()).count();
        if (left <= 0) {
            break;
        }
        UdpSocket::Datagram d;
        // Rounded up because the timeout is in whole milliseconds: 0.4 ms left would become 0 and
        // make the loop spin until the deadline. The longest wait, 3600 s, is 3600000 ms and fits
        // an int. Any result but a datagram just leads back to the clock check.
        if (socket.Receive(d, kReceiveCapacity, static_cast<int>(std::ceil(left))) ==
            UdpSocket::Wait::kDatagram) {
            WriteOutput(AnswerToJson(d).dump() + "\n");
            // With --to, only the address asked counts: a stray datagram does not end the wait.
            if (o.broadcast || d.from.address == o.to.address) {
                // The sender's port is not compared, so an answer from another port of the same
                // address counts too.
                ++answers;
            }
        }
    }
    return answers > 0 ? 0 : kNoAnswer;
}
