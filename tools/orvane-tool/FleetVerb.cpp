#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <optional>

#include "common/Ipv4Endpoint.h"
#include "common/JsonFields.h"
#include "common/OptionReader.h"
#include "common/OptionValues.h"
#include "common/StampJson.h"
#include "common/ToolError.h"
#include "orvane-tool/Verbs.h"
#include "protocol/StampText.h"

namespace {

// Exit status when the server cannot be reached or does not answer as a report server.
constexpr int kUnreachable = 9;
// Exit status when a PC seen does not hold its café's published list.
constexpr int kNotDone = 1;
constexpr time_t kTimeoutSeconds = 10;
const char* const kStates[] = {"current", "behind", "ahead", "silent", "unknown"};

struct FleetOptions {
    Ipv4Endpoint server;
    std::optional<uint32_t> barId;
    bool json = false;
};

FleetOptions ParseFleetOptions(const std::vector<std::string>& args) {
    FleetOptions o;
    // The one word that is not an option, nor the value of one, is the BarId.
    std::vector<std::string> options;
    for (size_t i = 0; i < args.size(); ++i) {
        if (!args[i].empty() && args[i][0] != '-') {
            if (o.barId) {
                throw ToolError("fleet: expected at most one BarId, not also '" + args[i] + "'");
            }
            o.barId = ParseUnsigned("BarId", args[i], 0xFFFFFFFFu);
            continue;
        }
        options.push_back(args[i]);
        if (args[i] == "--server" && i + 1 < args.size()) {
            options.push_back(args[++i]);
        }
    }
    bool serverGiven = false;
    OptionReader r(options);
    while (r.Next()) {
        if (r.Is("--server")) {
            o.server = ParseIpv4Endpoint("--server", r.Value());
            serverGiven = true;
        } else if (r.Is("--json")) {
            r.NoValue();
            o.json = true;
        } else {
            r.Unknown("orvane-tool");
        }
    }
    if (!serverGiven) {
        throw ToolError("fleet: give the report server's metrics listener: --server ADDR:PORT");
    }
    return o;
}

std::string StampOf(const Json& object) {
    if (!object.contains("stamp") || object["stamp"].is_null()) {
        return "no list";
    }
    Json holder = Json::object();
    holder["stamp"] = object["stamp"];
    return StampText(StampField(JsonFields(holder, "fleet", {"stamp"}), "stamp"));
}

std::string TimeText(int64_t unixSeconds) {
    namespace chr = std::chrono;
    chr::sys_seconds t{chr::seconds(unixSeconds)};
    chr::sys_days day = chr::floor<chr::days>(t);
    chr::year_month_day ymd(day);
    chr::hh_mm_ss<chr::seconds> time(t - day);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:%02d:%02d", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return text;
}

std::string CafeTitle(const Json& cafe) {
    std::string id = std::to_string(cafe.value("barId", 0u));
    return cafe.contains("name") ? id + " " + cafe["name"].get<std::string>() : id;
}

// Every PC of the café holds its published list.
bool Done(const Json& cafe) {
    return !cafe["stamp"].is_null() && cafe.value("onPublished", 0u) == cafe.value("pcs", 0u);
}

// `text` padded to `width` characters as a terminal shows them (UTF-8: a character is its first
// byte).
std::string Padded(const std::string& text, size_t width) {
    size_t characters = 0;
    for (unsigned char c : text) {
        characters += (c & 0xC0) != 0x80;
    }
    return text + std::string(width > characters ? width - characters : 0, ' ');
}

void PrintCafes(const Json& fleet) {
    std::printf("%s %-23s %5s %8s", Padded("café", 24).c_str(), "published", "PCs", "on list");
    for (const char* state : kStates) {
        std::printf(" %7s", state);
    }
    std::printf("\n");
    for (const Json& cafe : fleet["cafes"]) {
        uint32_t pcs = cafe.value("pcs", 0u);
        uint32_t on = cafe.value("onPublished", 0u);
        std::printf("%s %-23s %5u %7u%%", Padded(CafeTitle(cafe), 24).c_str(),
                    StampOf(cafe).c_str(), pcs, pcs == 0 ? 0 : on * 100 / pcs);
        for (const char* state : kStates) {
            std::printf(" %7u", cafe["states"].value(state, 0u));
        }
        std::printf("\n");
    }
}

void PrintPcs(const Json& cafe) {
    std::printf("café %s: published %s; %u of %u PCs hold it\n", CafeTitle(cafe).c_str(),
                StampOf(cafe).c_str(), cafe.value("onPublished", 0u), cafe.value("pcs", 0u));
    std::printf("%-15s %-8s %-23s %-19s %-19s\n", "address", "state", "holds", "first seen",
                "last seen");
    for (const Json& pc : cafe["pcList"]) {
        std::printf("%-15s %-8s %-23s %-19s %-19s\n", pc.value("address", std::string()).c_str(),
                    pc.value("state", std::string()).c_str(), StampOf(pc).c_str(),
                    TimeText(pc.value("firstSeen", int64_t{0})).c_str(),
                    TimeText(pc.value("lastSeen", int64_t{0})).c_str());
    }
}

}  // namespace

int Fleet(const std::vector<std::string>& args) {
    FleetOptions o = ParseFleetOptions(args);
    httplib::Client client(AddressText(o.server.address), o.server.port);
    client.set_connection_timeout(kTimeoutSeconds, 0);
    client.set_read_timeout(kTimeoutSeconds, 0);
    std::string path = o.barId ? "/fleet/" + std::to_string(*o.barId) : "/fleet";
    httplib::Result result = client.Get(path);
    std::string where = "http://" + EndpointText(o.server) + path;
    if (!result) {
        std::fprintf(stderr, "orvane-tool: fleet: %s: %s\n", where.c_str(),
                     httplib::to_string(result.error()).c_str());
        return kUnreachable;
    }
    if (o.barId && result->status == 404) {
        std::fprintf(stderr, "orvane-tool: fleet: no PC of café %u has asked %s\n", *o.barId,
                     EndpointText(o.server).c_str());
        return kNotDone;
    }
    Json body = Json::parse(result->body, nullptr, false);
    if (result->status != 200 || body.is_discarded() || !body.is_object()) {
        std::fprintf(stderr,
                     "orvane-tool: fleet: %s: HTTP status %d, not the fleet of a report server "
                     "(is the table on? --metrics with --fleet-slots above 0)\n",
                     where.c_str(), result->status);
        return kUnreachable;
    }
    bool done = true;
    if (o.barId) {
        done = Done(body);
    } else {
        for (const Json& cafe : body["cafes"]) {
            done = done && Done(cafe);
        }
    }
    if (o.json) {
        std::printf("%s\n", body.dump(2).c_str());
    } else if (o.barId) {
        PrintPcs(body);
    } else {
        PrintCafes(body);
    }
    return done ? 0 : kNotDone;
}
