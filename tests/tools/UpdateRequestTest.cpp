/*
 * Feeds UpdateRequestBarId one good 32-byte request and variants that each break one thing, and
 * expects a BarId only where size, command and length field are all right.
 */
#include <gtest/gtest.h>

#include <optional>

#include "TestBytes.h"
#include "orvane-reportsvr/UpdateRequest.h"

namespace {

// Three big-endian 32-bit fields: reserved, command 15 (0x0F) and length 32 (0x20). These 12 bytes
// and the 20 of kBody make up that length.
const std::string kHead = "00 00 00 00 00 00 00 0F 00 00 00 20";
const std::string kBody = "00 BA C8 AD 07 EA 00 0C 00 04 00 11 00 14 00 00 00 00 00 00";

TEST(UpdateRequest, OnlyAgentsExactRequestGivesABarId) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        std::optional<uint32_t> barId;
    };
    std::vector<uint8_t> request = Hex(kHead + kBody);
    // The length field still says 32 here, so only the real size of 33 can give this one away.
    std::vector<uint8_t> longer = request;
    longer.push_back(0);
    const Case cases[] = {
        {"a request with a stamp", request, 0x00BAC8ADu},
        {"reserved is not examined", Hex("FF FF FF FF 00 00 00 0F 00 00 00 20" + kBody),
         0x00BAC8ADu},
        {"empty", {}, std::nullopt},
        {"11 bytes", Hex("00 00 00 00 00 00 00 0F 00 00 00"), std::nullopt},
        {"31 bytes", std::vector<uint8_t>(request.begin(), request.end() - 1), std::nullopt},
        {"33 bytes", longer, std::nullopt},
        {"command 16", Hex("00 00 00 00 00 00 00 10 00 00 00 20" + kBody), std::nullopt},
        {"command 17", Hex("00 00 00 00 00 00 00 11 00 00 00 20" + kBody), std::nullopt},
        {"head length 33", Hex("00 00 00 00 00 00 00 0F 00 00 00 21" + kBody), std::nullopt},
        {"head length 0", Hex("00 00 00 00 00 00 00 0F 00 00 00 00" + kBody), std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UpdateRequestBarId(c.bytes), c.barId) << c.what;
    }
}

}  // namespace
