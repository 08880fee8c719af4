/*
 * Compares the checksum with well-known CRC-32 values, from empty input up to a whole sentence.
 */
#include <gtest/gtest.h>

#include <string>

#include "client/Crc32.h"

namespace {

TEST(Crc32, StandardCheckValues) {
    struct Case {
        std::string data;
        uint32_t crc;
    };
    // The lone zero byte is built with an explicit length, as a plain literal would end at it.
    for (const Case& c : {Case{"", 0}, Case{"abc", 0x352441C2u}, Case{"123456789", 0xCBF43926u},
                          Case{"The quick brown fox jumps over the lazy dog", 0x414FA339u},
                          Case{std::string(1, '\0'), 0xD202EF8Du}}) {
        EXPECT_EQ(Crc32(c.data.data(), c.data.size()), c.crc) << c.data;
    }
}

}  // namespace
