#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>

// How many answers the agent sends. Each source address has a bucket of kBurst answers that
// refills by one every kRefillMs: a peer that asks once a second is always answered, and a flood
// forged with one victim's address gets the victim at most one answer a second. On top of that
// all sources share a budget of kTotalBurst answers that refills by one every kTotalRefillMs, so
// that requests forged from many sources cannot make the agent send more than that onto the LAN.
// A source that has not asked for kFreshMs may also draw on a reserve of the same size when the
// shared budget is spent: a PC asking at the start of its hourly cycle is still answered while
// forged sources that keep asking hold the shared budget down.
class CAnswerLimit {
public:
    static constexpr uint32_t kBurst = 6;
    static constexpr uint32_t kRefillMs = 1000;
    static constexpr uint32_t kTotalBurst = 20;
    static constexpr uint32_t kTotalRefillMs = 500;
    static constexpr uint32_t kFreshMs = 30000;
    // The addresses remembered at once; beyond it, sources whose bucket has refilled are
    // forgotten first, and failing that the table starts afresh.
    static constexpr size_t kMaxSources = 1024;

    // True when `addr` may be answered at `now` (milliseconds of a wrapping tick count); the
    // answer is then counted.
    bool Allow(uint32_t addr, uint32_t now);

private:
    struct Bucket {
        uint32_t tokens = 0;
        uint32_t tick = 0;  // when the tokens were last counted
    };
    struct Source {
        Bucket bucket{kBurst, 0};
        uint32_t lastAsked = 0;
    };

    static void Refill(Bucket& bucket, uint32_t burst, uint32_t refillMs, uint32_t now);
    static bool Take(Bucket& bucket, uint32_t burst, uint32_t refillMs, uint32_t now);
    void MakeRoom(uint32_t now);

    std::unordered_map<uint32_t, Source> m_sources;
    Bucket m_total{kTotalBurst, 0};
    Bucket m_reserve{kTotalBurst, 0};
};
