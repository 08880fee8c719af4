#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

// Response-rate limiting: a forged source address makes the server send its answers to a victim,
// so what one address, one /24 and one /16 can draw is bounded by token buckets of answers and of
// bytes a second, each with a burst. An answer over any budget is not sent, and costs nothing.
// The time is given by the caller, in nanoseconds of a monotonic clock, so that the rules can be
// tried without waiting.
//
// Each scope (an address, its /24, its /16) has a budget for each list it draws (a café's own
// <BarId>.json, or default.json for every BarId without one) and a total of a few lists' budgets.
// A café behind one NAT address asks for its own list; someone forging that address knows the
// address but not the café's BarId, so a forged flood drains the budget of the list it draws
// (default.json, or nothing) and leaves the café's own one alone, while the total bounds what the
// victim of a forgery receives whatever BarIds the forger tries.
//
// The buckets live in fixed tables indexed by a keyed hash, so memory stays bounded whatever the
// number of sources. Each key has two slots. A slot whose bucket is below half its burst keeps
// it; a newcomer takes the other of its two, and shares a bucket only when both are kept that
// way (which can only limit more); any other slot goes to the newcomer with a full bucket.
class RateLimiter {
public:
    struct Budget {
        double perSecond = 0;  // refill rate; 0 means no limit
        double burst = 0;      // bucket size
    };
    struct Settings {
        // For one list drawn by one source address, one /24, one /16.
        Budget addressAnswers;
        Budget addressBytes;
        Budget networkAnswers;
        Budget networkBytes;
        Budget network16Answers;
        Budget network16Bytes;
        // Each scope draws at most this many lists' budgets in all.
        unsigned listsPerSource = 1;
    };

    // The key of default.json, which serves every BarId without a list of its own.
    static constexpr uint64_t kDefaultList = uint64_t{1} << 32;

    // Every limit of the server in one place. A café of 250 PCs behind one address that all
    // start within a minute or two is answered, even with the largest list (8192 bytes), a PC
    // asking once a second always is, and so is a /16 full of cafés asking hourly. One forged
    // address draws at most 256 answers and 2 MiB, then 1 answer and 8 KiB a second, for each list
    // it draws, and 4 lists' worth in all.
    static Settings Defaults();

    explicit RateLimiter(const Settings& settings, uint64_t hashKey, size_t slots = 1 << 16);

    // Whether an answer of `bytes` from `list` (a BarId with a list of its own, or kDefaultList)
    // to `address` (host order) may go out at `nowNs`; when it may, it is charged to the budgets.
    bool Allow(uint32_t address, uint64_t list, size_t bytes, int64_t nowNs);

    bool Enabled() const;

private:
    struct Bucket {
        double tokens = 0;
        int64_t updatedNs = 0;
    };
    struct Slot {
        uint64_t list = 0;
        uint32_t prefix = 0;
        bool used = false;
        Bucket answers;
        Bucket bytes;
    };
    // The buckets of one key kind: a scope (its prefix length) for one list or for all of them.
    struct Table {
        int prefixBits;
        bool perList;
        Budget answers;
        Budget bytes;
        std::vector<Slot> slots;
    };

    Slot& SlotFor(Table& table, uint32_t prefix, uint64_t list, int64_t nowNs);
    // The two slots a key may hold.
    std::pair<size_t, size_t> Indices(uint32_t prefix, uint64_t list, int prefixBits,
                                      size_t size) const;

    uint64_t m_hashKey;
    std::vector<Table> m_tables;
};
