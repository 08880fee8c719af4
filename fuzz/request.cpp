// One datagram as the report server receives it: it is an update request, with the BarId that
// follows the head, exactly when it is 32 bytes whose head (a reserved word, the command, the
// length) says command 15 and length 32; the rate limiter then charges the answer to its source
// whatever the bytes were.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "Require.h"
#include "orvane-reportsvr/RateLimiter.h"
#include "orvane-reportsvr/UpdateRequest.h"

namespace {

uint32_t BigEndian(const uint8_t* bytes) {
    return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> datagram(data, data + size);
    std::optional<uint32_t> barId = UpdateRequestBarId(datagram);
    bool looksLikeOne = size == 32 && BigEndian(data + 4) == 15 && BigEndian(data + 8) == 32;
    Require(barId.has_value() == looksLikeOne, "a request is exactly what agents send");
    if (barId) {
        Require(*barId == BigEndian(data + 12), "the BarId follows the head");
    }

    // Answers at one instant to the source the first bytes name: at most the burst of one list.
    static RateLimiter limiter(RateLimiter::Defaults(), 0x5EED);
    static int64_t now = 0;
    now += 1'000'000'000'000;  // far apart, so each input starts with full buckets
    uint32_t source = size >= 4 ? BigEndian(data) : 0;
    uint64_t list = barId ? *barId : RateLimiter::kDefaultList;
    int answers = 0;
    for (int i = 0; i < 300; ++i) {
        answers += limiter.Allow(source, list, size, now);
    }
    Require(answers <= RateLimiter::Defaults().addressAnswers.burst,
            "one source draws at most the burst of a list at once");
    return 0;
}
