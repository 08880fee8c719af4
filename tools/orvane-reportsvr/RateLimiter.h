#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Response-rate limiting: a forged source address makes the server send its answers to a victim,
// so what one address, and one /24 (a forger's neighbourhood, or a victim's network), can draw
// is bounded by token buckets of answers and of bytes per second, each with a burst. An answer
// over any budget is not sent. The time is given by the caller, in nanoseconds of a monotonic
// clock, so that the rules can be tried without waiting.
//
// The buckets live in two fixed tables indexed by a keyed hash of the address, so memory stays
// bounded whatever the number of sources. A slot whose address is over half its burst keeps it,
// and an address that lands there shares its bucket (which can only limit more); any other slot
// goes to the newcomer with a full bucket.
class RateLimiter {
public:
    struct Budget {
        double perSecond = 0;  // refill rate; 0 means no limit
        double burst = 0;      // bucket size
    };
    struct Settings {
        Budget addressAnswers;
        Budget addressBytes;
        Budget networkAnswers;  // per /24
        Budget networkBytes;
    };

    // A café behind one address asks about once an hour per PC, with a burst when the café
    // opens; a source asking once a second is always answered, even with the largest list
    // (8192 bytes). One forged address draws at most 2 answers and 10 KiB a second once its
    // burst is spent.
    static Settings Defaults();

    explicit RateLimiter(const Settings& settings, uint64_t hashKey, size_t slots = 1 << 16);

    // Whether an answer of `bytes` to `address` (host order) may go out at `nowNs`; when it may,
    // it is charged to the budgets.
    bool Allow(uint32_t address, size_t bytes, int64_t nowNs);

    bool Enabled() const;

private:
    struct Bucket {
        double tokens = 0;
        int64_t updatedNs = 0;
    };
    struct Slot {
        uint32_t key = 0;
        bool used = false;
        Bucket answers;
        Bucket bytes;
    };

    Slot& SlotFor(std::vector<Slot>& table, uint32_t key, const Budget& answers,
                  const Budget& bytes, int64_t nowNs);
    size_t Index(uint32_t key, size_t size) const;

    Settings m_settings;
    uint64_t m_hashKey;
    std::vector<Slot> m_addresses;
    std::vector<Slot> m_networks;
};
