/*
 * Registers four GET handlers that read the fleet table and answer with a page or with JSON. A
 * handler for one café turns the path's digits into a BarId, asks ReadCafe, and answers 404 when
 * either step gives nothing. Each request reads the table anew, and reading also drops expired
 * PCs, so a café can turn into a 404 once its last PC has expired.
 */
#include "orvane-reportsvr/FleetRoutes.h"

#include <httplib.h>

#include <chrono>
#include <optional>
#include <string>

#include "orvane-reportsvr/FleetJson.h"
#include "orvane-reportsvr/FleetPage.h"

namespace {

const char kJson[] = "application/json";
const char kHtml[] = "text/html; charset=utf-8";

// The BarId of a path's match: decimal, no more than 32 bits.
std::optional<uint32_t> BarIdOf(const std::string& digits) {
    // The route's pattern admits any number of digits, and stoull throws when a number overflows.
    // Ten digits always fit 64 bits.
    if (digits.empty() || digits.size() > 10) {
        return std::nullopt;
    }
    uint64_t value = std::stoull(digits);
    // Catches ten-digit numbers past 32 bits, such as 4294967296, which the cast would turn into
    // café 0.
    if (value > 0xFFFFFFFFu) {
        return std::nullopt;
    }
    return static_cast<uint32_t>(value);
}

}  // namespace

int64_t UnixNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The handlers keep a reference to `fleet`, so the table must outlive the server's use of them.
void AddFleetRoutes(httplib::Server& server, FleetTable& fleet) {
    server.Get("/", [&fleet](const httplib::Request&, httplib::Response& response) {
        // One reading of the clock serves both the states and the "as of" time, so they cannot
        // disagree.
        int64_t now = UnixNow();
        response.set_content(FleetPageHtml(fleet.Read(now), now), kHtml);
    });
    server.Get(R"(/cafe/(\d+))",
               [&fleet](const httplib::Request& request, httplib::Response& response) {
                   std::optional<uint32_t> barId = BarIdOf(request.matches[1]);
                   int64_t now = UnixNow();
                   // An unusable number and a café not in the table both end as an empty `cafe`.
                   auto cafe = barId ? fleet.ReadCafe(*barId, now) : std::nullopt;
                   if (!cafe) {
                       response.status = 404;
                       response.set_content(NoCafePageHtml(barId.value_or(0)), kHtml);
                       return;
                   }
                   response.set_content(CafePageHtml(cafe->first, cafe->second, now), kHtml);
               });
    server.Get("/fleet", [&fleet](const httplib::Request&, httplib::Response& response) {
        response.set_content(
            FleetJson(fleet.Read(UnixNow()), fleet.Limits().silentSeconds).dump(2) + "\n", kJson);
    });
    server.Get(
        R"(/fleet/(\d+))", [&fleet](const httplib::Request& request, httplib::Response& response) {
            std::optional<uint32_t> barId = BarIdOf(request.matches[1]);
            auto cafe = barId ? fleet.ReadCafe(*barId, UnixNow()) : std::nullopt;
            // The error is JSON as well, so a client can parse the body whatever the status.
            if (!cafe) {
                response.status = 404;
                Json error = Json::object();
                error["error"] = "no PC of that café has asked";
                response.set_content(error.dump() + "\n", kJson);
                return;
            }
            response.set_content(CafePcsJson(cafe->first, cafe->second).dump(2) + "\n", kJson);
        });
}
