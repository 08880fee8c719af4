#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "orvane-reportsvr/RateLimiter.h"

namespace {

constexpr int64_t kMs = 1'000'000;
constexpr uint64_t kList = 1001;

uint32_t Ip(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return a << 24 | b << 16 | c << 8 | d;
}

// Each case sends the same answer of `bytes` from the listed sources in turn, `count` rounds
// `gapMs` apart, and counts what was allowed for each source.
TEST(RateLimiterTest, BudgetsPerAddressAndPerNetwork) {
    RateLimiter::Settings small;
    small.addressAnswers = {2, 5};
    small.addressBytes = {1000, 4000};
    small.networkAnswers = {3, 8};
    small.networkBytes = {0, 0};
    struct Case {
        const char* what;
        std::vector<uint32_t> sources;
        size_t bytes;
        int rounds;
        int64_t gapMs;
        std::vector<int> allowed;  // for each source
    };
    const Case cases[] = {
        {"the burst, then nothing within the same instant", {Ip(10, 0, 0, 1)}, 100, 20, 0, {5}},
        {"one source over its budget, a source elsewhere still answered",
         {Ip(10, 0, 0, 1), Ip(10, 0, 1, 1)},
         100,
         20,
         0,
         {5, 5}},
        {"the burst, then the rate (2 a second over 10 s)",
         {Ip(10, 0, 0, 1)},
         100,
         41,
         250,
         {5 + 20}},
        {"once a second is always answered", {Ip(10, 0, 0, 1)}, 900, 60, 1000, {60}},
        {"the bytes: 4000 of burst, then 1000 a second", {Ip(10, 0, 0, 1)}, 1000, 10, 500, {4 + 4}},
        {"an answer larger than the byte burst never goes", {Ip(10, 0, 0, 1)}, 4001, 5, 1000, {0}},
        {"a /24 shares one budget of 8, then 3 a second",
         {Ip(10, 0, 2, 1), Ip(10, 0, 2, 2), Ip(10, 0, 2, 3)},
         10,
         20,
         0,
         {3, 3, 2}},
        {"a /24 over 10 s: its burst, then its rate",
         {Ip(10, 0, 3, 1), Ip(10, 0, 3, 2), Ip(10, 0, 3, 3), Ip(10, 0, 3, 4)},
         10,
         10,
         1000,
         {10, 10, 10, 5}},
    };
    for (const Case& c : cases) {
        RateLimiter limiter(small, 0x1234567890ABCDEFu);
        std::vector<int> allowed(c.sources.size(), 0);
        for (int round = 0; round < c.rounds; ++round) {
            for (size_t s = 0; s < c.sources.size(); ++s) {
                allowed[s] +=
                    limiter.Allow(c.sources[s], kList, c.bytes, 5000 * kMs + round * c.gapMs * kMs);
            }
        }
        EXPECT_EQ(allowed, c.allowed) << c.what;
    }
}

// Each asker asks `count` times at an even pace over `seconds`, from its addresses in turn, all
// interleaved in time; counts the answers and bytes that went out to each.
struct Asker {
    std::vector<uint32_t> addresses;
    uint64_t list;
    int count;
    double seconds;
    int answers = 0;
    size_t bytes = 0;
};

void Ask(RateLimiter& limiter, std::vector<Asker>& askers, size_t answerBytes, int64_t startNs) {
    struct Event {
        int64_t ns;
        size_t asker;
        uint32_t address;
    };
    std::vector<Event> events;
    for (size_t a = 0; a < askers.size(); ++a) {
        const Asker& asker = askers[a];
        for (int i = 0; i < asker.count; ++i) {
            auto ns = startNs + static_cast<int64_t>(asker.seconds * 1e9 * i / asker.count);
            events.push_back({ns, a, asker.addresses[i % asker.addresses.size()]});
        }
    }
    std::stable_sort(events.begin(), events.end(),
                     [](const Event& x, const Event& y) { return x.ns < y.ns; });
    for (const Event& e : events) {
        Asker& asker = askers[e.asker];
        if (limiter.Allow(e.address, asker.list, answerBytes, e.ns)) {
            ++asker.answers;
            asker.bytes += answerBytes;
        }
    }
}

std::vector<uint32_t> Range(uint32_t first, uint32_t count) {
    std::vector<uint32_t> addresses;
    for (uint32_t i = 0; i < count; ++i) {
        addresses.push_back(first + i);
    }
    return addresses;
}

// At the defaults and with the largest list: the café behind one NAT address, and cafés that
// someone floods by forging their address or their neighbours', are answered every time, while
// what a forged flood draws stays bounded.
TEST(RateLimiterTest, TheDefaultsAnswerCafesAndBoundForgedFloods) {
    const size_t largest = 8192;
    const uint32_t cafe = Ip(192, 0, 2, 1);
    const uint64_t cafeList = 12241069;
    const RateLimiter::Settings d = RateLimiter::Defaults();
    // What a flood drawing one list gets in `seconds`: the burst, then the rate.
    auto bound = [&](const RateLimiter::Budget& bytes, double seconds) {
        return static_cast<size_t>(bytes.burst + bytes.perSecond * seconds) + largest;
    };
    struct Case {
        const char* what;
        std::vector<Asker> flood;  // the cafés after it
        size_t floodBytesAtMost;
    };
    std::vector<Case> cases = {
        {"none", {}, 0},
        {"the café's own address at 100 a second, BarIds it does not have",
         {{{cafe}, RateLimiter::kDefaultList, 12'000, 120}},
         bound(d.addressBytes, 120)},
        {"the café's own address at 100 a second, three BarIds that have lists",
         {{{cafe}, 1, 4'000, 120}, {{cafe}, 2, 4'000, 120}, {{cafe}, 3, 4'000, 120}},
         3 * bound(d.addressBytes, 120)},
        {"100 addresses of the café's /24 at 50 a second in all",
         {{Range(Ip(192, 0, 2, 100), 100), RateLimiter::kDefaultList, 6'000, 120}},
         bound(d.networkBytes, 120)},
        {"65,536 sources of the café's /16 at 10,000 a second in all",
         {{Range(Ip(192, 0, 0, 0), 65'536), RateLimiter::kDefaultList, 1'200'000, 120}},
         bound(d.network16Bytes, 120)},
    };
    for (Case& c : cases) {
        RateLimiter limiter(d, 42);
        std::vector<Asker> askers = c.flood;
        // 250 PCs behind the café's address start within two minutes, and a PC of another café
        // in the same /24, never forged, asks every 10 s.
        askers.push_back({{cafe}, cafeList, 250, 120});
        askers.push_back({{Ip(192, 0, 2, 77)}, 5005, 12, 120});
        Ask(limiter, askers, largest, 1000 * kMs);
        const Asker& pcs = askers[askers.size() - 2];
        const Asker& neighbour = askers.back();
        EXPECT_EQ(pcs.answers, 250) << c.what;
        EXPECT_EQ(neighbour.answers, 12) << c.what;
        size_t flooded = 0;
        for (size_t f = 0; f < c.flood.size(); ++f) {
            flooded += askers[f].bytes;
        }
        EXPECT_LE(flooded, c.floodBytesAtMost) << c.what;
    }
}

// A provider's /16 full of cafés that all draw default.json: 256 /24s of 254 PCs, each PC asking
// once in the hour in a random order, and 1% of them starting again within its first minute.
// Every request is answered at the defaults, with the list of a chain's cafés (16 entries).
TEST(RateLimiterTest, TheDefaultsAnswerASixteenFullOfCafesSharingAList) {
    std::vector<uint32_t> pcs;
    for (uint32_t network = 0; network < 256; ++network) {
        for (uint32_t pc = 1; pc <= 254; ++pc) {
            pcs.push_back(Ip(100, 64, network, pc));
        }
    }
    std::mt19937 rng(26);
    std::shuffle(pcs.begin(), pcs.end(), rng);
    const int hourly = static_cast<int>(pcs.size());
    const int opening = hourly / 100;
    std::vector<Asker> askers = {
        {pcs, RateLimiter::kDefaultList, hourly, 3600},
        {std::vector<uint32_t>(pcs.begin(), pcs.begin() + opening), RateLimiter::kDefaultList,
         opening, 60},
    };
    RateLimiter limiter(RateLimiter::Defaults(), 42);
    Ask(limiter, askers, 1572, 1000 * kMs);
    EXPECT_EQ(askers[0].answers, hourly);
    EXPECT_EQ(askers[1].answers, opening);
}

// A forger that tries BarId after BarId gets a fresh budget for each list, but the address as a
// whole draws no more than its total of a few lists.
TEST(RateLimiterTest, ASourceDrawsAFewListsInAll) {
    RateLimiter limiter(RateLimiter::Defaults(), 42);
    const RateLimiter::Settings d = RateLimiter::Defaults();
    int answers = 0;
    for (uint64_t bar = 1; bar <= 20'000; ++bar) {
        answers += limiter.Allow(Ip(198, 51, 100, 7), bar, 100, 1000 * kMs + bar * kMs);
    }
    EXPECT_LE(answers,
              d.listsPerSource * (d.addressAnswers.burst + 20 * d.addressAnswers.perSecond));
    EXPECT_GE(answers, d.listsPerSource * d.addressAnswers.burst);
}

TEST(RateLimiterTest, ManySourcesShareAFixedTableAndLimitNoLess) {
    RateLimiter::Settings one;
    one.addressAnswers = {1, 1};
    RateLimiter limiter(one, 7, 16);
    // More sources than slots: each is still held to one answer in the instant.
    int allowed = 0;
    for (uint32_t s = 0; s < 64; ++s) {
        allowed += limiter.Allow(Ip(10, 1, 0, 0) + s * 256, kList, 10, 0);
        allowed += limiter.Allow(Ip(10, 1, 0, 0) + s * 256, kList, 10, 0);
    }
    EXPECT_LE(allowed, 64);
    // A steady source among a flood from countless addresses, ten for each slot a second, is
    // always answered: those addresses never hold a slot against it.
    RateLimiter::Settings steady;
    steady.addressAnswers = {2, 10};
    RateLimiter crowded(steady, 7, 16);
    int steadyAnswers = 0;
    uint32_t forged = Ip(100, 0, 0, 0);
    for (int second = 0; second < 60; ++second) {
        for (int i = 0; i < 160; ++i) {
            crowded.Allow(forged++, kList, 10, second * 1000 * kMs + i * kMs);
        }
        steadyAnswers +=
            crowded.Allow(Ip(192, 0, 2, 7), kList, 10, second * 1000 * kMs + 500 * kMs);
    }
    EXPECT_EQ(steadyAnswers, 60);
    // A flooded source drains its bucket and keeps its slot; the sources that land on that slot
    // are answered from their other slot, and the flood stays refused.
    RateLimiter::Settings four;
    four.addressAnswers = {1, 4};
    RateLimiter flooded(four, 7, 16);
    const uint32_t victim = Ip(192, 0, 2, 1);
    for (int i = 0; i < 100; ++i) {
        flooded.Allow(victim, kList, 10, 0);
    }
    int others = 0;
    for (uint32_t s = 0; s < 48; ++s) {
        others += flooded.Allow(Ip(10, 2, 0, 0) + s * 256, kList, 10, kMs);
    }
    EXPECT_EQ(others, 48);
    EXPECT_FALSE(flooded.Allow(victim, kList, 10, kMs));
    // All budgets off: everything goes.
    RateLimiter off(RateLimiter::Settings{}, 7);
    EXPECT_FALSE(off.Enabled());
    EXPECT_TRUE(off.Allow(1, kList, 100000, 0));
}

}  // namespace
