/*
 * Checks the conversion between packet bytes and JSON in both directions, and that bad input on
 * either side ends in ToolError. Encode parses JSON text and passes it to PacketFromJson, and
 * PacketToJson goes back. The round trips compare bytes rather than JSON, because decoding may
 * leave out fields that encoding can work out again. Hand-written packets fix the layout, the
 * command table widens the coverage, and mutated packets probe the decoder.
 */
#include <gtest/gtest.h>

#include <random>

#include "TestBytes.h"
#include "common/ByteText.h"
#include "common/PacketJson.h"
#include "common/ToolError.h"
#include "protocol/Commands.h"

namespace {

std::vector<uint8_t> Encode(const char* json) {
    return PacketFromJson(Json::parse(json));
}

// Hex digits, not bytes: 32 of them make the 16 bytes of a stamp.
const std::string kZeroStamp(32, '0');

TEST(PacketJson, KnownPacketsEncodeToTheirBytesAndBack) {
    struct Case {
        const char* json;
        std::vector<uint8_t> bytes;
    };
    // Numbers are big-endian. Without a "length" the encoder works it out: the list with one entry
    // takes 36 bytes of head and 40 of entry (12 for three ids, 16 for the stamp, 4 for the id
    // count, 8 for two ids), so 76, or 0x4C. A given "length" or negative "count" is written as it
    // stands, as the third case shows with 1 and -1.
    const Case cases[] = {
        {R"({"cmd": 15, "barId": 12241069})",
         Hex("00 00 00 00 00 00 00 0F 00 00 00 20 00 BA C8 AD" + kZeroStamp)},
        {R"({"cmd": 16, "minRunSeconds": 300})",
         Hex("00 00 00 00 00 00 00 10 00 00 00 24 00 00 00 00 00 00 01 2C" + kZeroStamp)},
        {R"({"cmd": 16, "count": -1, "reserved": 7, "length": 1})",
         Hex("00 00 00 07 00 00 00 10 00 00 00 01 FF FF FF FF 00 00 00 00" + kZeroStamp)},
        {R"({"cmd": 16, "entries": [{"entryId": 9, "labelId": 1, "classId": 2,
             "stamp": {"year": 2026, "milliseconds": 5}, "pkgIds": [7, 256]}]})",
         Hex("00 00 00 00 00 00 00 10 00 00 00 4C 00 00 00 01 00 00 00 00" + kZeroStamp +
             "00 00 00 09 00 00 00 01 00 00 00 02 07 EA" + std::string(24, '0') +
             "00 05 00 00 00 02 00 00 00 07 00 00 01 00")},
        {R"({"cmd": 2147508226, "extra": 258})",
         Hex("00 00 00 00 80 00 60 02 00 00 00 14 00 00 00 00 00 00 01 02")},
        {R"({"cmd": 2147508226, "units": [{"labelId": 3, "labelName": "ab\u0000",
             "labelText6": {"hex": "b0 a1"}, "general": [{"type": 4, "id": 2, "value": "ab"}]}]})",
         Hex("00 00 00 00 80 00 60 02 00 00 00 3B 00 00 00 01"
             "00 00 00 00 00 00 00 03 00 00 00 03 61 62 00 00 00 00 00 00"
             "00 00 00 02 B0 A1 00 00 00 01 04 00 02 00 00 00 02 61 62 00 00 00 00")},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = Encode(c.json);
        EXPECT_EQ(bytes, c.bytes) << c.json;
        // Decoding gives JSON that encodes to the same bytes.
        EXPECT_EQ(PacketFromJson(PacketToJson(bytes)), bytes) << c.json;
    }
}

// A row added to the table without its JSON shows here: each command's packet as it stands
// when made goes to JSON and back to the same bytes.
TEST(PacketJson, EveryCommandOfTheTableEncodesAndDecodes) {
    ForEachCommand([](const auto& row) {
        SCOPED_TRACE(row.name);
        // Only "cmd" is given, so the other fields must have defaults that encode and can be
        // decoded again.
        std::vector<uint8_t> bytes = PacketFromJson(Json{{"cmd", row.kCmd}});
        Json json = PacketToJson(bytes);
        EXPECT_EQ(json["cmd"], row.kCmd);
        EXPECT_EQ(PacketFromJson(json), bytes);
    });
}

TEST(PacketJson, CountAppearsOnlyWhenItDiffers) {
    Json plain = PacketToJson(Encode(R"({"cmd": 16, "entries": [{}]})"));
    EXPECT_FALSE(plain.contains("count"));
    // With no entries the count would be 0, so -5 can't be worked out from the array and has to
    // appear in the JSON.
    Json negative = PacketToJson(Encode(R"({"cmd": 16, "count": -5})"));
    EXPECT_EQ(negative["count"], -5);
}

TEST(PacketJson, TextsRoundTripAsBytes) {
    // The explicit length 4 keeps the trailing zero byte, which a plain literal would lose. B0
    // can't start a UTF-8 sequence, and ED A0 80 encodes a surrogate, so neither text may become a
    // JSON string.
    for (const std::string& bytes :
         {std::string("abc"), std::string("abc\0", 4), std::string("\xB0\xA1\x5C"),
          std::string("\xC3\xA9t\xC3\xA9"), std::string("\xED\xA0\x80"), std::string("")}) {
        Json j = ByteTextToJson(bytes);
        EXPECT_EQ(j.is_string(), IsValidUtf8(bytes));
        // Going through dump and parse proves that the bytes survive as JSON text, not just in
        // memory.
        EXPECT_EQ(ByteTextFromJson(Json::parse(j.dump()), "t"), bytes);
    }
}

TEST(PacketJson, BadInputIsAToolError) {
    // Several cases sit just past a limit: 4294967296 needs 33 bits, year 65536 needs 17, and a
    // list takes at most 16 entries, whether counted or given. A positive count must also match
    // its entries, and field names are case-sensitive.
    const char* badJson[] = {
        R"({"cmd": 99})",
        R"({"barId": 1})",
        R"({"cmd": 15, "barid": 1})",
        R"({"cmd": 15, "barId": -1})",
        R"({"cmd": 15, "barId": 4294967296})",
        R"({"cmd": 15, "stamp": {"year": 65536}})",
        R"({"cmd": 16, "count": 17})",
        R"({"cmd": 16, "count": 2, "entries": [{}]})",
        R"({"cmd": 16, "entries": [{}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {},
            {}]})",
        R"({"cmd": 16, "entries": [{"pkgIds": [1.5]}]})",
        R"({"cmd": 2147508226, "units": [{"general": [{"type": 5}]}]})",
        R"({"cmd": 2147508226, "units": [{"labelName": {"hex": "abc"}}]})",
        R"([15])",
    };
    for (const char* json : badJson) {
        EXPECT_THROW(PacketFromJson(Json::parse(json)), ToolError) << json;
    }
    // In order: a head cut off after 11 bytes, a length of 32 with only 14 bytes present, an
    // unknown command, a list count of 17, and a menu count of -1. A list may carry a negative
    // count, but a menu may not.
    const std::vector<uint8_t> badPackets[] = {
        Hex("00 00 00 00 00 00 00 0F 00 00 00"),
        Hex("00 00 00 00 00 00 00 0F 00 00 00 20 00 00"),
        Hex("00 00 00 00 00 00 00 11 00 00 00 0C"),
        Hex("00 00 00 00 00 00 00 10 00 00 00 24 00 00 00 11 00 00 01 2C" + kZeroStamp),
        Hex("00 00 00 00 80 00 60 02 00 00 00 14 FF FF FF FF 00 00 00 00"),
    };
    for (const auto& bytes : badPackets) {
        EXPECT_THROW(PacketToJson(bytes), ToolError);
    }
}

// Random mutations of valid packets either decode or fail cleanly.
TEST(PacketJson, MutatedPacketsNeverCrash) {
    std::vector<std::vector<uint8_t>> seeds = {
        Encode(R"({"cmd": 16, "entries": [{"pkgIds": [1, 2, 3]}, {"pkgIds": [4]}]})"),
        Encode(R"({"cmd": 2147508226, "units": [{"labelName": "x", "general": [
                   {"type": 4, "value": "ab"}, {"type": 3, "value": 1}]}]})"),
    };
    // The fixed seed repeats the same mutations on each run, so a failing round can be reproduced.
    std::mt19937 rng(12345);
    for (int round = 0; round < 5000; ++round) {
        std::vector<uint8_t> bytes = seeds[static_cast<size_t>(round) % seeds.size()];
        for (int k = 0; k < 3; ++k) {
            bytes[rng() % bytes.size()] = static_cast<uint8_t>(rng());
        }
        // Adding 1 lets the new size be anything from 0 to the full length, so empty and uncut
        // packets both occur. The cut comes after the mutations, which need a non-empty packet for
        // their modulo.
        bytes.resize(rng() % (bytes.size() + 1));
        // Only ToolError is an accepted failure; another exception type would escape and fail the
        // test.
        try {
            PacketToJson(bytes);
        } catch (const ToolError&) {
        }
    }
}

}  // namespace
