/*
 * Keeps the last known list stamp of each PC, by address, in a bounded set of slots, and sums them
 * up by café when asked. Seen records a request: it finds, reuses or adds a slot and moves it to
 * the newest end of a list linked through slot indices. The oldest end supplies the slots to evict
 * when the table is full and to expire when it is read. Each café's PC count must match its slots,
 * as the café's entry goes with its last PC. Public methods that touch this state lock m_mutex;
 * the private helpers expect it held.
 */
#include "orvane-reportsvr/FleetTable.h"

#include <algorithm>
#include <chrono>
#include <tuple>

#include "net/CompareStamp.h"

FleetTable::FleetTable(Settings settings) : m_settings(settings) {
    static_assert(sizeof(Slot) == 48, "kBytesPerPc counts a slot of 48 bytes");
}

const char* FleetTable::StateName(State state) {
    // Indexed by the State value, so the order must follow the enum. The words also appear in the
    // JSON, the metric labels and the page's CSS classes.
    static const char* const kNames[kStateCount] = {"current", "behind", "ahead", "unknown",
                                                    "silent"};
    return kNames[state];
}

FleetTable::State FleetTable::StateOf(const Slot& slot, const CafeState& cafe, int64_t now) const {
    // Silence is tested first and hides whatever list the PC holds. With silentSeconds at 600, a
    // PC last seen 600 s ago still gets its other state; at 601 s it is silent.
    if (now - slot.lastSeen > m_settings.silentSeconds) {
        return kSilent;
    }
    if (!cafe.published) {
        return kUnknown;
    }
    int order = CompareStamp(slot.held, *cafe.published);
    return order == 0 ? kCurrent : order < 0 ? kBehind : kAhead;
}

// Joins the two neighbours to each other; where there is none, the table's own end index takes the
// neighbour's place. The slot must be in the list. Its address and café stay readable afterwards.
void FleetTable::Unlink(uint32_t index) {
    Slot& slot = m_slots[index];
    (slot.older == kNone ? m_oldest : m_slots[slot.older].newer) = slot.newer;
    (slot.newer == kNone ? m_newest : m_slots[slot.newer].older) = slot.older;
    slot.older = slot.newer = kNone;
}

// The slot must be out of the list already, or its old neighbours would still point at it. In an
// empty list it becomes the oldest as well.
void FleetTable::LinkNewest(uint32_t index) {
    Slot& slot = m_slots[index];
    slot.older = m_newest;
    slot.newer = kNone;
    (m_newest == kNone ? m_oldest : m_slots[m_newest].newer) = index;
    m_newest = index;
}

void FleetTable::Remove(uint32_t index) {
    Unlink(index);
    const Slot& slot = m_slots[index];
    m_byAddress.erase(slot.address);
    auto cafe = m_cafes.find(slot.barId);
    // Dropping the café also forgets its published stamp and last request. Its name stays in
    // m_names and shows again if a PC returns.
    if (--cafe->second.pcs == 0) {
        m_cafes.erase(cafe);
    }
    m_free.push_back(index);
}

void FleetTable::DropExpired(int64_t now) {
    // The front of the list is the PC that has gone longest without asking, so the loop can stop
    // at the first one still within the limit.
    while (m_oldest != kNone && now - m_slots[m_oldest].lastSeen > m_settings.dropSeconds) {
        Remove(m_oldest);
    }
}

void FleetTable::Seen(uint32_t address, uint32_t barId, const Stamp& held,
                      const std::optional<Stamp>& published, int64_t now) {
    // Zero slots turns the table off. It also means that the eviction below always has an older
    // slot to take.
    if (m_settings.slots == 0) {
        return;
    }
    std::lock_guard lock(m_mutex);
    // Inserts a kNone placeholder when the address is new, so one call both looks it up and makes
    // room. The placeholder is replaced before the lock is released.
    auto [at, added] = m_byAddress.try_emplace(address, kNone);
    uint32_t index = at->second;
    if (!added) {
        Slot& slot = m_slots[index];
        // The count moves from the old café to the new one, and firstSeen stays, since the address
        // is still the same.
        if (slot.barId != barId) {
            // The PC moved to another café (or its address was given to a PC of another).
            auto old = m_cafes.find(slot.barId);
            if (--old->second.pcs == 0) {
                m_cafes.erase(old);
            }
            ++m_cafes[barId].pcs;
            slot.barId = barId;
        }
        Unlink(index);
    } else {
        // The new address is already counted. With 3 slots, a fourth address makes the size 4, so
        // the oldest PC gives up its slot and the size returns to 3.
        if (m_byAddress.size() > m_settings.slots) {
            ++m_evicted;
            uint32_t oldest = m_oldest;
            m_byAddress.erase(m_slots[oldest].address);
            Unlink(oldest);
            auto cafe = m_cafes.find(m_slots[oldest].barId);
            if (--cafe->second.pcs == 0) {
                m_cafes.erase(cafe);
            }
            // The evicted slot is reused directly and does not pass through m_free, which would
            // offer it a second time.
            index = oldest;
        } else if (!m_free.empty()) {
            index = m_free.back();
            m_free.pop_back();
        } else {
            index = static_cast<uint32_t>(m_slots.size());
            m_slots.emplace_back();
        }
        at = m_byAddress.find(address);
        at->second = index;
        Slot& slot = m_slots[index];
        slot.address = address;
        slot.barId = barId;
        // Set only when an address enters the table; one that expired or was evicted starts
        // afresh.
        slot.firstSeen = now;
        ++m_cafes[barId].pcs;
    }
    Slot& slot = m_slots[index];
    slot.held = held;
    slot.lastSeen = now;
    LinkNewest(index);
    // The published stamp is held once per café, so this request also updates what its other PCs
    // are compared with.
    CafeState& cafe = m_cafes[barId];
    cafe.published = published;
    // A request carrying an earlier `now` does not move the café's time back.
    cafe.lastRequest = std::max(cafe.lastRequest, now);
}

void FleetTable::Publish(uint32_t barId, const std::optional<Stamp>& published) {
    std::lock_guard lock(m_mutex);
    // Does not create a café: an entry without PCs would never be removed, since removal happens
    // when a PC leaves.
    if (auto cafe = m_cafes.find(barId); cafe != m_cafes.end()) {
        cafe->second.published = published;
    }
}

std::vector<uint32_t> FleetTable::BarIds() const {
    std::lock_guard lock(m_mutex);
    std::vector<uint32_t> ids;
    ids.reserve(m_cafes.size());
    for (const auto& [id, cafe] : m_cafes) {
        ids.push_back(id);
    }
    return ids;
}

void FleetTable::SetNames(std::map<uint32_t, std::string> names) {
    std::lock_guard lock(m_mutex);
    // Replaces the whole set, so a name missing from the new map is gone. Names for cafés with no
    // PC yet are kept for later.
    m_names = std::move(names);
}

// Leaves the counts at their defaults; Read and ReadCafe fill them in as they walk the slots.
FleetTable::Cafe FleetTable::CafeView(uint32_t barId, const CafeState& state) const {
    Cafe cafe;
    cafe.barId = barId;
    if (auto name = m_names.find(barId); name != m_names.end()) {
        cafe.name = name->second;
    }
    cafe.published = state.published;
    cafe.lastRequest = state.lastRequest;
    return cafe;
}

FleetTable::View FleetTable::Read(int64_t now) {
    std::lock_guard lock(m_mutex);
    DropExpired(now);
    std::map<uint32_t, Cafe> cafes;
    for (const auto& [id, state] : m_cafes) {
        cafes.emplace(id, CafeView(id, state));
    }
    // States are worked out on each read, not stored, because a PC turns silent by time passing
    // alone.
    for (uint32_t i = m_oldest; i != kNone; i = m_slots[i].newer) {
        const Slot& slot = m_slots[i];
        const CafeState& state = m_cafes.at(slot.barId);
        Cafe& cafe = cafes.at(slot.barId);
        ++cafe.counts[StateOf(slot, state, now)];
        ++cafe.pcs;
        // Adds 1 when the stamps match, whether or not the PC is silent, so this can exceed the
        // count of current PCs.
        cafe.onPublished += state.published && CompareStamp(slot.held, *state.published) == 0;
    }
    View view;
    view.cafes.reserve(cafes.size());
    for (auto& [id, cafe] : cafes) {
        view.cafes.push_back(std::move(cafe));
    }
    view.pcs = m_byAddress.size();
    view.slots = m_settings.slots;
    view.evicted = m_evicted;
    return view;
}

std::optional<std::pair<FleetTable::Cafe, std::vector<FleetTable::Pc>>> FleetTable::ReadCafe(
    uint32_t barId, int64_t now) {
    std::lock_guard lock(m_mutex);
    DropExpired(now);
    auto found = m_cafes.find(barId);
    if (found == m_cafes.end()) {
        return std::nullopt;
    }
    const CafeState& state = found->second;
    std::pair<Cafe, std::vector<Pc>> result{CafeView(barId, state), {}};
    Cafe& cafe = result.first;
    // Walks the whole table and skips other cafés, so the cost follows the table's size, not the
    // café's.
    for (uint32_t i = m_oldest; i != kNone; i = m_slots[i].newer) {
        const Slot& slot = m_slots[i];
        if (slot.barId != barId) {
            continue;
        }
        Pc pc{slot.address, slot.held, slot.firstSeen, slot.lastSeen, StateOf(slot, state, now)};
        ++cafe.counts[pc.state];
        ++cafe.pcs;
        cafe.onPublished += state.published && CompareStamp(slot.held, *state.published) == 0;
        result.second.push_back(pc);
    }
    // The list runs by last request; sorting by address keeps each PC's place steady between
    // reads.
    std::sort(result.second.begin(), result.second.end(),
              [](const Pc& a, const Pc& b) { return a.address < b.address; });
    return result;
}

void SortByAttention(std::vector<FleetTable::Cafe>& cafes) {
    // false sorts before true, so cafés with any PC ahead come first. ~ turns larger counts into
    // smaller keys: 9 behind sorts before 2 behind. Then silent and ahead counts decide the same
    // way, and last the lower BarId.
    auto key = [](const FleetTable::Cafe& c) {
        return std::tuple(c.counts[FleetTable::kAhead] == 0, ~c.counts[FleetTable::kBehind],
                          ~c.counts[FleetTable::kSilent], ~c.counts[FleetTable::kAhead], c.barId);
    };
    std::stable_sort(cafes.begin(), cafes.end(),
                     [&](const auto& a, const auto& b) { return key(a) < key(b); });
}

double StampUnixSeconds(const Stamp& s) {
    namespace chr = std::chrono;
    // Takes the stamp's fields as UTC, and the date must be a real one. 1970-01-02 00:01:01 with
    // 500 ms gives 86400 + 61 + 0.5 = 86461.5.
    chr::sys_days day{chr::year(s.wYear) / chr::month(s.wMonth) / chr::day(s.wDay)};
    int64_t seconds = day.time_since_epoch().count() * int64_t{86400} + s.wHour * 3600 +
                      s.wMinute * 60 + s.wSecond;
    return static_cast<double>(seconds) + s.wMilliseconds / 1000.0;
}
