#include "orvane-reportsvr/RateLimiter.h"

#include <algorithm>

namespace {

// The bucket refilled up to `now`.
double Level(const RateLimiter::Budget& budget, double tokens, int64_t updatedNs, int64_t nowNs) {
    double elapsed = static_cast<double>(std::max<int64_t>(nowNs - updatedNs, 0)) / 1e9;
    return std::min(budget.burst, tokens + elapsed * budget.perSecond);
}

bool Limited(const RateLimiter::Budget& budget) {
    return budget.perSecond > 0;
}

RateLimiter::Budget Times(const RateLimiter::Budget& budget, unsigned lists) {
    return {budget.perSecond * lists, budget.burst * lists};
}

// Keys of all lists of a scope: above every list key.
constexpr uint64_t kAllLists = RateLimiter::kDefaultList + 1;

}  // namespace

RateLimiter::Settings RateLimiter::Defaults() {
    constexpr double kLargestAnswer = 8192;
    Settings s;
    s.addressAnswers = {1, 256};
    s.addressBytes = {kLargestAnswer, 256 * kLargestAnswer};
    // Cafés that share a list and a /24, or a /16 (one provider's customers), opening together.
    s.networkAnswers = {2, 512};
    s.networkBytes = {2 * kLargestAnswer, 512 * kLargestAnswer};
    // A /16 full of cafés that share one list (256 /24s of 254 PCs, each asking hourly: 18 a
    // second) is answered with a third to spare.
    s.network16Answers = {24, 2048};
    s.network16Bytes = {24 * kLargestAnswer, 2048 * kLargestAnswer};
    s.listsPerSource = 4;
    return s;
}

RateLimiter::RateLimiter(const Settings& settings, uint64_t hashKey, size_t slots)
    : m_hashKey(hashKey | 1) {
    struct Scope {
        int prefixBits;
        Budget answers;
        Budget bytes;
        size_t slots;
    };
    const Scope scopes[] = {
        {32, settings.addressAnswers, settings.addressBytes, slots},
        {24, settings.networkAnswers, settings.networkBytes, slots / 4},
        {16, settings.network16Answers, settings.network16Bytes, slots / 16},
    };
    unsigned lists = std::max(settings.listsPerSource, 1u);
    for (const Scope& scope : scopes) {
        if (!Limited(scope.answers) && !Limited(scope.bytes)) {
            continue;
        }
        size_t size = std::max<size_t>(scope.slots, 1);
        m_tables.push_back(
            {scope.prefixBits, true, scope.answers, scope.bytes, std::vector<Slot>(size)});
        m_tables.push_back({scope.prefixBits, false, Times(scope.answers, lists),
                            Times(scope.bytes, lists), std::vector<Slot>(size)});
    }
}

bool RateLimiter::Enabled() const {
    return !m_tables.empty();
}

std::pair<size_t, size_t> RateLimiter::Indices(uint32_t prefix, uint64_t list, int prefixBits,
                                               size_t size) const {
    uint64_t h = (uint64_t{prefix} << 8 | static_cast<uint64_t>(prefixBits)) ^ m_hashKey;
    h = (h ^ (h >> 31)) * 0xBF58476D1CE4E5B9u;
    h ^= list * 0x9E3779B97F4A7C15u;
    h = (h ^ (h >> 29)) * m_hashKey;
    uint64_t high = h >> 32;
    h ^= high;
    // Two different slots, so that one held slot never takes both of a key's.
    auto first = static_cast<size_t>(h % size);
    auto second = static_cast<size_t>(high % size);
    return {first, second != first ? second : (first + 1) % size};
}

RateLimiter::Slot& RateLimiter::SlotFor(Table& table, uint32_t prefix, uint64_t list,
                                        int64_t nowNs) {
    auto [first, second] = Indices(prefix, list, table.prefixBits, table.slots.size());
    Slot& a = table.slots[first];
    Slot& b = table.slots[second];
    auto mine = [&](const Slot& slot) {
        return slot.used && slot.prefix == prefix && slot.list == list;
    };
    if (mine(a)) {
        return a;
    }
    if (mine(b)) {
        return b;
    }
    // A slot is held while its bucket is below half of its burst: its key draws far more than a
    // café does. A held slot keeps its place, so a forger cannot free its victim's bucket by
    // sending from addresses that land on it. A newcomer takes whichever of its two slots is not
    // held, so a steady asker that lands where a flooded source sits is not refused with it,
    // and shares a bucket only when both are held (which can only limit more). Any other slot is
    // taken over, so a flood from countless addresses does not leave steady askers sharing
    // drained buckets.
    auto held = [&](const Slot& slot) {
        auto low = [nowNs](const Budget& budget, const Bucket& bucket) {
            return Limited(budget) &&
                   Level(budget, bucket.tokens, bucket.updatedNs, nowNs) < budget.burst / 2;
        };
        return slot.used && (low(table.answers, slot.answers) || low(table.bytes, slot.bytes));
    };
    Slot* slot = !held(a) ? &a : !held(b) ? &b : nullptr;
    if (slot == nullptr) {
        return a;
    }
    slot->used = true;
    slot->prefix = prefix;
    slot->list = list;
    slot->answers = {table.answers.burst, nowNs};
    slot->bytes = {table.bytes.burst, nowNs};
    return *slot;
}

bool RateLimiter::Allow(uint32_t address, uint64_t list, size_t bytes, int64_t nowNs) {
    struct Charge {
        const Budget* budget;
        Bucket* bucket;
        double cost;
    };
    // Two budgets (answers, bytes) for each of at most six tables.
    Charge charges[12];
    size_t count = 0;
    for (Table& table : m_tables) {
        uint32_t prefix = table.prefixBits == 32 ? address : address >> (32 - table.prefixBits);
        Slot& slot = SlotFor(table, prefix, table.perList ? list : kAllLists, nowNs);
        charges[count++] = {&table.answers, &slot.answers, 1};
        charges[count++] = {&table.bytes, &slot.bytes, static_cast<double>(bytes)};
    }
    bool allowed = true;
    for (size_t i = 0; i < count; ++i) {
        Charge& c = charges[i];
        if (Limited(*c.budget)) {
            c.bucket->tokens = Level(*c.budget, c.bucket->tokens, c.bucket->updatedNs, nowNs);
            c.bucket->updatedNs = nowNs;
            allowed = allowed && c.bucket->tokens >= c.cost;
        }
    }
    // A refused answer costs nothing, so a flood that is over one list's budget does not eat
    // into the total that the source's other lists draw from.
    if (allowed) {
        for (size_t i = 0; i < count; ++i) {
            if (Limited(*charges[i].budget)) {
                charges[i].bucket->tokens -= charges[i].cost;
            }
        }
    }
    return allowed;
}
