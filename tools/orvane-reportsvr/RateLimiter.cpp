#include "RateLimiter.h"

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

}  // namespace

RateLimiter::Settings RateLimiter::Defaults() {
    Settings s;
    s.addressAnswers = {2, 100};
    s.addressBytes = {10 * 1024, 512 * 1024};
    s.networkAnswers = {10, 400};
    s.networkBytes = {40 * 1024, 2048 * 1024};
    return s;
}

RateLimiter::RateLimiter(const Settings& settings, uint64_t hashKey, size_t slots)
    : m_settings(settings),
      m_hashKey(hashKey | 1),
      m_addresses(std::max<size_t>(slots, 1)),
      m_networks(std::max<size_t>(slots / 4, 1)) {}

bool RateLimiter::Enabled() const {
    return Limited(m_settings.addressAnswers) || Limited(m_settings.addressBytes) ||
           Limited(m_settings.networkAnswers) || Limited(m_settings.networkBytes);
}

size_t RateLimiter::Index(uint32_t key, size_t size) const {
    uint64_t h = (static_cast<uint64_t>(key) ^ (m_hashKey >> 32)) * m_hashKey;
    h ^= h >> 29;
    return static_cast<size_t>(h % size);
}

RateLimiter::Slot& RateLimiter::SlotFor(std::vector<Slot>& table, uint32_t key,
                                        const Budget& answers, const Budget& bytes, int64_t nowNs) {
    Slot& slot = table[Index(key, table.size())];
    // A slot is hot while its bucket is below half of its burst: its address asks far more than
    // a PC does. A hot slot keeps its place, so a forger cannot free its victim's bucket by
    // sending from addresses that land on it; the newcomer shares it. Any other slot is taken
    // over, so a flood from countless addresses does not leave steady askers sharing drained
    // buckets.
    auto hot = [nowNs](const Budget& budget, const Bucket& bucket) {
        return Limited(budget) &&
               Level(budget, bucket.tokens, bucket.updatedNs, nowNs) < budget.burst / 2;
    };
    bool keep =
        slot.used && (slot.key == key || hot(answers, slot.answers) || hot(bytes, slot.bytes));
    if (!keep) {
        slot.used = true;
        slot.key = key;
        slot.answers = {answers.burst, nowNs};
        slot.bytes = {bytes.burst, nowNs};
    }
    return slot;
}

bool RateLimiter::Allow(uint32_t address, size_t bytes, int64_t nowNs) {
    const Settings& s = m_settings;
    if (!Enabled()) {
        return true;
    }
    double size = static_cast<double>(bytes);
    Slot& own = SlotFor(m_addresses, address, s.addressAnswers, s.addressBytes, nowNs);
    Slot& net = SlotFor(m_networks, address >> 8, s.networkAnswers, s.networkBytes, nowNs);
    struct Charge {
        const Budget& budget;
        Bucket& bucket;
        double cost;
    };
    Charge charges[] = {{s.addressAnswers, own.answers, 1},
                        {s.addressBytes, own.bytes, size},
                        {s.networkAnswers, net.answers, 1},
                        {s.networkBytes, net.bytes, size}};
    bool allowed = true;
    for (Charge& c : charges) {
        if (Limited(c.budget)) {
            c.bucket.tokens = Level(c.budget, c.bucket.tokens, c.bucket.updatedNs, nowNs);
            c.bucket.updatedNs = nowNs;
            allowed = allowed && c.bucket.tokens >= c.cost;
        }
    }
    if (allowed) {
        for (Charge& c : charges) {
            if (Limited(c.budget)) {
                c.bucket.tokens -= c.cost;
            }
        }
    }
    return allowed;
}
