/*
 * Each address spends tokens from its own bucket, which is refilled from the elapsed ticks only
 * when it is looked at, so no timer is needed.
 */
#include "net/AnswerLimit.h"

void CAnswerLimit::Refill(Bucket& bucket, uint32_t now) {
    // Unsigned difference: right across the wrap of the tick count.
    uint32_t elapsed = now - bucket.tick;
    uint32_t gained = elapsed / kRefillMs;
    if (gained == 0) {
        return;
    }
    // Comparing with the room left, not the sum, keeps a long idle gap from overflowing.
    bucket.tokens = gained >= kBurst - bucket.tokens ? kBurst : bucket.tokens + gained;
    // Only whole periods are used up: from 2 tokens, 2500 ms give 4 and move the tick by 2000, so
    // 500 ms still count.
    bucket.tick = bucket.tokens == kBurst ? now : bucket.tick + gained * kRefillMs;
}

void CAnswerLimit::MakeRoom(uint32_t now) {
    for (auto it = m_buckets.begin(); it != m_buckets.end();) {
        Refill(it->second, now);
        it = it->second.tokens == kBurst ? m_buckets.erase(it) : std::next(it);
    }
    if (m_buckets.size() >= kMaxSources) {
        m_buckets.clear();
    }
}

bool CAnswerLimit::Allow(uint32_t addr, uint32_t now) {
    auto it = m_buckets.find(addr);
    if (it == m_buckets.end()) {
        if (m_buckets.size() >= kMaxSources) {
            MakeRoom(now);
        }
        it = m_buckets.emplace(addr, Bucket{kBurst, now}).first;
    }
    Bucket& bucket = it->second;
    Refill(bucket, now);
    if (bucket.tokens == 0) {
        return false;
    }
    if (bucket.tokens == kBurst) {
        bucket.tick = now;  // a full bucket starts to refill from its first answer
    }
    --bucket.tokens;
    return true;
}
