#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RateLimiter.h"

namespace {

constexpr int64_t kMs = 1'000'000;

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
                    limiter.Allow(c.sources[s], c.bytes, 5000 * kMs + round * c.gapMs * kMs);
            }
        }
        EXPECT_EQ(allowed, c.allowed) << c.what;
    }
}

TEST(RateLimiterTest, TheDefaultsAnswerACafeAndBoundAForgedSource) {
    const int64_t start = 1000 * kMs;
    RateLimiter cafe(RateLimiter::Defaults(), 42);
    // 100 PCs behind one address start together, each with a 2 KiB list.
    int answered = 0;
    for (int pc = 0; pc < 100; ++pc) {
        answered += cafe.Allow(Ip(192, 0, 2, 1), 2048, start + pc * kMs);
    }
    EXPECT_EQ(answered, 100);

    // A forged source asking 1000 times a second for the largest list, for a minute, draws its
    // burst and then 10 KiB a second.
    RateLimiter forged(RateLimiter::Defaults(), 42);
    size_t bytes = 0;
    for (int i = 0; i < 60'000; ++i) {
        bytes += forged.Allow(Ip(198, 51, 100, 7), 8192, start + i * kMs) ? 8192 : 0;
    }
    EXPECT_LE(bytes, 512 * 1024 + 60 * 10 * 1024 + 8192);
    // A source elsewhere is answered at once meanwhile.
    EXPECT_TRUE(forged.Allow(Ip(203, 0, 113, 9), 8192, start + 60'000 * kMs));
}

TEST(RateLimiterTest, ManySourcesShareAFixedTableAndLimitNoLess) {
    RateLimiter::Settings one;
    one.addressAnswers = {1, 1};
    RateLimiter limiter(one, 7, 16);
    // More sources than slots: each is still held to one answer in the instant.
    int allowed = 0;
    for (uint32_t s = 0; s < 64; ++s) {
        allowed += limiter.Allow(Ip(10, 1, 0, 0) + s * 256, 10, 0);
        allowed += limiter.Allow(Ip(10, 1, 0, 0) + s * 256, 10, 0);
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
            crowded.Allow(forged++, 10, second * 1000 * kMs + i * kMs);
        }
        steadyAnswers += crowded.Allow(Ip(192, 0, 2, 7), 10, second * 1000 * kMs + 500 * kMs);
    }
    EXPECT_EQ(steadyAnswers, 60);
    // All budgets off: everything goes.
    RateLimiter off(RateLimiter::Settings{}, 7);
    EXPECT_FALSE(off.Enabled());
    EXPECT_TRUE(off.Allow(1, 100000, 0));
}

}  // namespace
