#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "protocol/Stamp.h"

// The PCs that asked, one per source address (a PC's port changes with each start of the
// module), with the BarId and the stamp they held at their last answered request, and each
// café's list as served. A PC's state is worked out when the table is read, against its café's
// list at that moment, so a newly published list moves the counts at once. The number of PCs is
// bounded: a new one takes the slot of the one seen longest ago, and that is counted. Written by
// the request loop and read by the metrics listener; every call locks.
class FleetTable {
public:
    struct Settings {
        int64_t silentSeconds = 2 * 3600;     // not seen for longer: silent
        int64_t dropSeconds = 7 * 24 * 3600;  // not seen for longer: forgotten
        size_t slots = 100'000;               // PCs kept at most
    };

    enum State : size_t { kCurrent, kBehind, kAhead, kUnknown, kSilent, kStateCount };
    static const char* StateName(State state);

    // What one PC costs: its slot and its entry in the index by address (a node and a bucket).
    static constexpr size_t kBytesPerPc = 48 + 32 + 8;

    struct Pc {
        uint32_t address = 0;
        Stamp held;
        int64_t firstSeen = 0;  // Unix seconds
        int64_t lastSeen = 0;
        State state = kUnknown;
    };
    struct Cafe {
        uint32_t barId = 0;
        std::string name;                // from names.json; empty when it gives none
        std::optional<Stamp> published;  // none: the BarId has no list
        int64_t lastRequest = 0;         // Unix seconds
        std::array<uint32_t, kStateCount> counts{};
        uint32_t pcs = 0;
        uint32_t onPublished = 0;  // PCs holding the published list, silent ones included
    };
    struct View {
        std::vector<Cafe> cafes;  // by BarId
        size_t pcs = 0;
        size_t slots = 0;
        uint64_t evicted = 0;  // PCs pushed out by new ones while the table was full
    };

    explicit FleetTable(Settings settings);
    const Settings& Limits() const { return m_settings; }

    // A PC at `address` was answered with its café's list `published`, at `now`.
    void Seen(uint32_t address, uint32_t barId, const Stamp& held,
              const std::optional<Stamp>& published, int64_t now);
    // The list a café is served now (none: no list), when it changed without a request.
    void Publish(uint32_t barId, const std::optional<Stamp>& published);
    // The cafés with a PC in the table.
    std::vector<uint32_t> BarIds() const;
    void SetNames(std::map<uint32_t, std::string> names);

    // Every café with its counts at `now`; PCs past the drop time are forgotten first.
    View Read(int64_t now);
    // One café and its PCs (by address); none when no PC of it is in the table.
    std::optional<std::pair<Cafe, std::vector<Pc>>> ReadCafe(uint32_t barId, int64_t now);

private:
    static constexpr uint32_t kNone = 0xFFFFFFFFu;
    // A PC, linked in the order of its last request (oldest first).
    struct Slot {
        uint32_t address = 0;
        uint32_t barId = 0;
        Stamp held;
        int64_t firstSeen = 0;
        int64_t lastSeen = 0;
        uint32_t older = kNone;
        uint32_t newer = kNone;
    };
    struct CafeState {
        std::optional<Stamp> published;
        int64_t lastRequest = 0;
        uint32_t pcs = 0;
    };

    State StateOf(const Slot& slot, const CafeState& cafe, int64_t now) const;
    void Unlink(uint32_t index);
    void LinkNewest(uint32_t index);
    void Remove(uint32_t index);
    void DropExpired(int64_t now);
    Cafe CafeView(uint32_t barId, const CafeState& state) const;

    Settings m_settings;
    mutable std::mutex m_mutex;
    std::vector<Slot> m_slots;
    std::vector<uint32_t> m_free;
    std::unordered_map<uint32_t, uint32_t> m_byAddress;
    uint32_t m_oldest = kNone;
    uint32_t m_newest = kNone;
    std::unordered_map<uint32_t, CafeState> m_cafes;
    std::map<uint32_t, std::string> m_names;
    uint64_t m_evicted = 0;
};

// Cafés needing attention first: any PC ahead, then the most behind, then the most silent.
void SortByAttention(std::vector<FleetTable::Cafe>& cafes);

// A stamp as Unix seconds, taking it as UTC.
double StampUnixSeconds(const Stamp& stamp);
