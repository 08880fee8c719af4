#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "orvane-reportsvr/CafeNames.h"
#include "orvane-reportsvr/FleetTable.h"
#include "orvane-reportsvr/ListFolder.h"
#include "orvane-reportsvr/RateLimiter.h"
#include "orvane-reportsvr/ServerCounters.h"
#include "orvane-reportsvr/ServerLog.h"
#include "orvane-reportsvr/UdpSocket.h"

// The request loop: one answer to each update request, nothing to anything else. The datagrams
// queued when the server wakes are taken and answered together. The folder is looked at once for
// each BarId, and that look serves the requests for it that arrive in the next millisecond: an
// edit counts for every request that arrives a millisecond or more after it. Answers over the
// rate limiter's budgets are not sent; everything is counted.
class ReportServer {
public:
    // How long one look at the folder serves a BarId. Looking costs a system call or two per
    // request, as much as the rest of an answer; a millisecond spreads it over many requests
    // under load and is shorter than any edit of a file takes.
    static constexpr int64_t kLookServesNs = 1'000'000;
    // BarIds kept at most; more within one millisecond start a new round of looks.
    static constexpr size_t kMaxChoices = 256;

    ReportServer(UdpSocket& socket, ListFolder& lists, RateLimiter& limiter,
                 ServerCounters& counters, bool verbose, Log log)
        : m_socket(socket),
          m_lists(lists),
          m_limiter(limiter),
          m_counters(counters),
          m_verbose(verbose),
          m_log(std::move(log)) {}

    // Serves until `stopFd` becomes readable.
    void Run(int stopFd);
    // Drops what the last looks found, so that the next requests look again.
    void ForgetLooks() { m_choices.clear(); }
    // Enters every answered request's PC into `fleet`, and looks at the lists of its cafés at
    // least every kFleetLookNs, so that a list published without a request counts at once.
    void WatchFleet(FleetTable* fleet) { m_fleet = fleet; }
    // Gives the fleet table what every café it knows is served now, and the cafés' names.
    void RefreshFleet();
    static constexpr int64_t kFleetLookNs = 1'000'000'000;

private:
    // Sends the answers to the first `count` datagrams of `batch`, and says what happened to
    // each when verbose.
    void Handle(const std::vector<UdpSocket::Datagram>& batch, size_t count);
    // The list for a BarId, looked up when its last look is older than kLookServesNs.
    const ListFolder::Choice& ChoiceFor(uint32_t barId);

    UdpSocket& m_socket;
    ListFolder& m_lists;
    RateLimiter& m_limiter;
    ServerCounters& m_counters;
    bool m_verbose;
    Log m_log;
    // The BarIds looked up since m_lookedNs (a monotonic time), with what the look found.
    std::vector<std::pair<uint32_t, ListFolder::Choice>> m_choices;
    int64_t m_lookedNs = 0;
    // Kept between batches so that their memory is reused.
    std::vector<UdpSocket::Outgoing> m_answers;
    // For each answer: the datagram it answers and the list it carries.
    std::vector<std::pair<size_t, const ListFolder::Choice*>> m_answered;
    // For each datagram: what became of it, as the log says it after the source.
    std::vector<std::string> m_outcomes;
    // For each update request, when verbose: the stamp its asker holds.
    std::vector<std::optional<Stamp>> m_verboseHeld;
    FleetTable* m_fleet = nullptr;
    CafeNames m_names;
    int64_t m_fleetLookedNs = 0;
    // For each answer: the BarId and the stamp of its asker.
    std::vector<std::pair<uint32_t, Stamp>> m_held;
};
