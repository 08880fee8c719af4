#include "net/AnswerLimit.h"

void CAnswerLimit::Refill(Bucket& bucket, uint32_t burst, uint32_t refillMs, uint32_t now) {
    // Unsigned difference: right across the wrap of the tick count.
    uint32_t elapsed = now - bucket.tick;
    uint32_t gained = elapsed / refillMs;
    if (gained == 0) {
        return;
    }
    bucket.tokens = gained >= burst - bucket.tokens ? burst : bucket.tokens + gained;
    bucket.tick = bucket.tokens == burst ? now : bucket.tick + gained * refillMs;
}

bool CAnswerLimit::Take(Bucket& bucket, uint32_t burst, uint32_t refillMs, uint32_t now) {
    Refill(bucket, burst, refillMs, now);
    if (bucket.tokens == 0) {
        return false;
    }
    if (bucket.tokens == burst) {
        bucket.tick = now;  // a full bucket starts to refill from its first answer
    }
    --bucket.tokens;
    return true;
}

void CAnswerLimit::MakeRoom(uint32_t now) {
    for (auto it = m_sources.begin(); it != m_sources.end();) {
        Refill(it->second.bucket, kBurst, kRefillMs, now);
        it = it->second.bucket.tokens == kBurst ? m_sources.erase(it) : std::next(it);
    }
    if (m_sources.size() >= kMaxSources) {
        m_sources.clear();
    }
}

bool CAnswerLimit::Allow(uint32_t addr, uint32_t now) {
    auto it = m_sources.find(addr);
    bool fresh = it == m_sources.end() || now - it->second.lastAsked >= kFreshMs;
    if (it == m_sources.end()) {
        if (m_sources.size() >= kMaxSources) {
            MakeRoom(now);
        }
        it = m_sources.emplace(addr, Source{Bucket{kBurst, now}, now}).first;
    }
    Source& source = it->second;
    source.lastAsked = now;
    Refill(source.bucket, kBurst, kRefillMs, now);
    if (source.bucket.tokens == 0) {
        return false;
    }
    if (!Take(m_total, kTotalBurst, kTotalRefillMs, now) &&
        !(fresh && Take(m_reserve, kTotalBurst, kTotalRefillMs, now))) {
        return false;
    }
    return Take(source.bucket, kBurst, kRefillMs, now);
}
