#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>

// How many answers one source address may get: a bucket of kBurst answers per address that
// refills by one every kRefillMs. A peer that asks once a second is always answered; a flood of
// requests forged with one victim's address gets the victim at most one answer a second.
class CAnswerLimit {
public:
    static constexpr uint32_t kBurst = 6;
    static constexpr uint32_t kRefillMs = 1000;
    // The addresses remembered at once; beyond it, sources whose bucket has refilled are
    // forgotten first, and failing that the table starts afresh.
    static constexpr size_t kMaxSources = 1024;

    // True when `addr` may be answered at `now` (milliseconds of a wrapping tick count); the
    // answer is then counted.
    bool Allow(uint32_t addr, uint32_t now);

private:
    struct Bucket {
        uint32_t tokens = kBurst;
        uint32_t tick = 0;  // when the tokens were last counted
    };

    static void Refill(Bucket& bucket, uint32_t now);
    void MakeRoom(uint32_t now);

    std::unordered_map<uint32_t, Bucket> m_buckets;
};
