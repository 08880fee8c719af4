#include "orvane-reportsvr/ReportServer.h"

#include <chrono>

#include "orvane-reportsvr/FleetRoutes.h"
#include "orvane-reportsvr/UpdateRequest.h"
#include "protocol/StampText.h"

namespace {

// Enough to see that a datagram is longer than a request without reading all of it.
constexpr size_t kReceiveCapacity = 64;
// Datagrams taken in one call at most.
constexpr size_t kBatch = 64;

// Addresses no requester can have: an answer there would reach no one, or many.
bool CanBeAnswered(const Ipv4Endpoint& from) {
    uint32_t a = from.address;
    return from.port != 0 && a != 0 && a != 0xFFFFFFFFu && (a >> 28) != 0xE;
}

int64_t MonotonicNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

void ReportServer::RefreshFleet() {
    if (m_fleet == nullptr) {
        return;
    }
    m_fleetLookedNs = MonotonicNs();
    if (auto names = m_names.Changed(m_lists.PathOf(CafeNames::kFile), m_log)) {
        m_fleet->SetNames(std::move(*names));
    }
    for (uint32_t barId : m_fleet->BarIds()) {
        ListFolder::Choice choice = m_lists.For(barId);
        m_fleet->Publish(barId, choice.answer ? std::optional(choice.stamp) : std::nullopt);
    }
}

void ReportServer::Run(int stopFd) {
    std::vector<UdpSocket::Datagram> batch(kBatch);
    const int timeoutMs = m_fleet != nullptr ? static_cast<int>(kFleetLookNs / 1'000'000) : -1;
    for (;;) {
        if (m_fleet != nullptr && MonotonicNs() - m_fleetLookedNs >= kFleetLookNs) {
            RefreshFleet();
        }
        size_t count = 0;
        switch (m_socket.ReceiveMany(batch, count, kReceiveCapacity, timeoutMs, stopFd)) {
            case UdpSocket::Wait::kWoken:
                return;
            case UdpSocket::Wait::kDatagram:
                Handle(batch, count);
                break;
            case UdpSocket::Wait::kNothing:
                break;
        }
    }
}

// A look that found no list is kept too, so repeated requests for an unknown BarId do not reach
// the folder again in the same round. The scan stays short because Handle limits the entries.
const ListFolder::Choice& ReportServer::ChoiceFor(uint32_t barId) {
    for (const auto& [id, choice] : m_choices) {
        if (id == barId) {
            return choice;
        }
    }
    m_choices.emplace_back(barId, m_lists.For(barId));
    return m_choices.back().second;
}

void ReportServer::Handle(const std::vector<UdpSocket::Datagram>& batch, size_t count) {
    int64_t now = MonotonicNs();
    if (now - m_lookedNs >= kLookServesNs || m_choices.size() + count > kMaxChoices) {
        m_choices.clear();
        m_lookedNs = now;
    }
    // No reallocation within the batch: the answers point into the choices.
    m_choices.reserve(m_choices.size() + count);
    m_answers.clear();
    m_answered.clear();
    m_held.clear();
    m_outcomes.assign(m_verbose ? count : 0, std::string());
    m_verboseHeld.assign(m_verbose ? count : 0, std::nullopt);
    for (size_t i = 0; i < count; ++i) {
        const UdpSocket::Datagram& datagram = batch[i];
        m_counters.Request();
        // The bytes kept are more than a request's 32, so a longer datagram never looks like one.
        Stamp held;
        std::optional<uint32_t> barId = UpdateRequestBarId(datagram.bytes, &held);
        if (!barId) {
            m_counters.Dropped(ServerCounters::kNotARequest);
            if (m_verbose) {
                m_outcomes[i] = ": ignored a datagram of " + std::to_string(datagram.size) +
                                " bytes, not an update request";
            }
            continue;
        }
        const ListFolder::Choice& choice = ChoiceFor(*barId);
        std::string outcome;
        if (choice.file.empty()) {
            m_counters.Dropped(ServerCounters::kNoList);
            outcome =
                "not answered: " +
                (m_lists.UsesDefault()
                     ? "neither " + std::to_string(*barId) + ".json nor " + ListFolder::kDefaultFile
                     : "no " + std::to_string(*barId) + ".json, and default-list is off");
        } else if (!choice.answer) {
            m_counters.Dropped(ServerCounters::kNotLoaded);
            outcome = "not answered: " + choice.file + " has not loaded";
        } else if (!CanBeAnswered(datagram.from)) {
            m_counters.Dropped(ServerCounters::kBadSource);
            outcome = "not answered: no answer can go to that source";
        } else if (!m_limiter.Allow(datagram.from.address,
                                    choice.file == ListFolder::kDefaultFile
                                        ? RateLimiter::kDefaultList
                                        : uint64_t{*barId},
                                    choice.answer->size(), now)) {
            m_counters.Dropped(ServerCounters::kRateLimited);
            outcome = "not answered: over a rate limit of the source, its /24 or its /16";
        } else {
            m_answers.push_back({datagram.from, &*choice.answer, {}});
            m_answered.emplace_back(i, &choice);
            m_held.emplace_back(*barId, held);
        }
        if (m_verbose) {
            m_outcomes[i] = " bar " + std::to_string(*barId) + ": " + outcome;
            m_verboseHeld[i] = held;
        }
    }
    m_socket.SendMany(m_answers);
    const int64_t unixNow = m_fleet != nullptr ? UnixNow() : 0;
    for (size_t a = 0; a < m_answers.size(); ++a) {
        const UdpSocket::Outgoing& answer = m_answers[a];
        if (answer.error.empty()) {
            m_counters.Answer(answer.bytes->size());
            if (m_fleet != nullptr) {
                const auto& [barId, held] = m_held[a];
                m_fleet->Seen(answer.to.address, barId, held, m_answered[a].second->stamp, unixNow);
            }
        } else {
            m_counters.Dropped(ServerCounters::kSendFailed);
        }
    }
    if (!m_verbose) {
        return;
    }
    for (size_t a = 0; a < m_answers.size(); ++a) {
        const UdpSocket::Outgoing& answer = m_answers[a];
        const auto& [i, choice] = m_answered[a];
        m_outcomes[i] += answer.error.empty() ? "answered from " + choice->file + ", " +
                                                    std::to_string(answer.bytes->size()) + " bytes"
                                              : "not answered: the send failed: " + answer.error;
    }
    for (size_t i = 0; i < count; ++i) {
        if (const std::optional<Stamp>& held = m_verboseHeld[i]) {
            m_outcomes[i] +=
                "; it holds " + (*held == Stamp{} ? std::string("no list") : StampText(*held));
        }
        m_log(LogLevel::kInfo, EndpointText(batch[i].from) + m_outcomes[i]);
    }
}
