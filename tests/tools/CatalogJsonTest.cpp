#include <gtest/gtest.h>

#include "TestBytes.h"
#include "client/CatalogFixtures.h"
#include "common/PacketJson.h"
#include "common/ToolError.h"
#include "orvane-tool/CatalogJson.h"

namespace {

TEST(CatalogJson, HandMadeFileDecodesAndEncodesToTheSameBytes) {
    // The four texts try plain, empty, non-UTF-8 and single-zero content; the explicit length 1 is
    // needed because a C string would end at the zero.
    fixtures::Package p{7, "C:\\Games\\Foo\\Foo.exe", 0xFF, {"a", "", "\xB0\xA1", {"\0", 1}}};
    fixtures::Package q{9, std::string(65, 'Z')};
    std::vector<uint8_t> payload = fixtures::Catalog({p, q}, 2);
    Json json = CatalogToJson(payload);
    ASSERT_EQ(json["records"].size(), 2u);
    const Json& first = json["records"][0];
    EXPECT_EQ(first["id"], 7);
    EXPECT_EQ(first["exePath"], "C:\\Games\\Foo\\Foo.exe");
    EXPECT_EQ(first["flag"], 255);
    EXPECT_EQ(first["num2"], 2);
    EXPECT_EQ(first["num25"], 25);
    EXPECT_EQ(first["text17"], "a");
    // B0 A1 is not valid UTF-8 and cannot stand in JSON text, so it is given as hex.
    EXPECT_EQ(first["text19"]["hex"], "b0a1");
    EXPECT_EQ(first["text20"], std::string(1, '\0'));
    EXPECT_EQ(json["records"][1]["exePath"], std::string(65, 'Z'));
    // Going through dump and parse shows that the values survive as text, not just in memory.
    EXPECT_EQ(CatalogFromJson(Json::parse(json.dump())), payload);
}

TEST(CatalogJson, FixedTextWithBytesAfterItsZeroKeepsThem) {
    Json json = Json::parse(R"({"records": [{"id": 1, "text3": {"hex": "41000042"}}]})");
    std::vector<uint8_t> payload = CatalogFromJson(json);
    Json back = CatalogToJson(payload);
    // The field comes back at its full 33 bytes, 4 given and 29 zeros, because cutting it at the
    // first zero would lose the B.
    EXPECT_EQ(back["records"][0]["text3"], std::string("A\0\0B", 4) + std::string(29, '\0'));
    EXPECT_EQ(CatalogFromJson(back), payload);
}

TEST(CatalogJson, BadInputIsAToolError) {
    const char* badJson[] = {
        R"({"records": [{"exePath": ")"
        "XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX"
        R"("}]})",
        R"({"records": [{"flag": 256}]})",
        R"({"records": [{"exe": "a"}]})",
        R"({"entries": []})",
    };
    for (const char* json : badJson) {
        // The texts are all well-formed JSON, so the parse passes and the throw comes from the
        // conversion.
        EXPECT_THROW(CatalogFromJson(Json::parse(json)), ToolError) << json;
    }
    // Sizes run from five bytes down to none; an empty payload is an error, not a catalogue
    // without records.
    for (const auto& payload :
         {Hex("FF FF FF FF 00"), Hex("00 00 00 02"), Hex("00 00"), std::vector<uint8_t>()}) {
        EXPECT_THROW(CatalogToJson(payload), ToolError);
    }
}

TEST(LabelsJson, AnyCommandInTheHeadIsReadAndKept) {
    std::vector<uint8_t> payload = fixtures::LabelMenu({{5, "X"}}, true, 0x01020304);
    Json json = LabelMenuPacketToJson(payload);
    // The command is taken from the head as it stands, so a value other than the usual reply
    // command must come back unchanged.
    EXPECT_EQ(json["cmd"], 0x01020304);
    EXPECT_EQ(json["units"][0]["labelName"], "X");
    EXPECT_EQ(LabelMenuPacketFromJson(json), payload);
    EXPECT_THROW(LabelMenuPacketToJson(fixtures::LabelMenu({{5, "X"}}, false)), ToolError);
}

}  // namespace
