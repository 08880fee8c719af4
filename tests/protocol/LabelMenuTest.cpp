/*
 * Checks the label menu reply and the two records nested in it: units, and typed attributes inside
 * a unit. WriteOf serialises a single record, while whole replies go through EncodePacketForSend
 * and back through Decode, which reads the packet head too. Expected sizes are spelled out as
 * sums, so a changed field shows up as a wrong length.
 */
#include <gtest/gtest.h>

#include "TestBytes.h"
#include "protocol/LabelMenu.h"

namespace {

template <typename T>
std::vector<uint8_t> WriteOf(const T& record) {
    CWritePktStreamData s(record.GetLength());
    EXPECT_EQ(record.Write(s), 0);
    // The writer was sized by GetLength, so a full buffer proves that the length is exact.
    EXPECT_EQ(s.GetOffset(), s.GetSize());
    return {s.GetBuffer(), s.GetBuffer() + s.GetOffset()};
}

TEST(LabelMenu, EmptyReplyIsTwentyBytes) {
    CPktQueryLabelMenuAck ack;
    ack.m_dwExtra = 0x01020304;
    std::vector<uint8_t> out;
    ASSERT_TRUE(EncodePacketForSend(ack, out));
    EXPECT_EQ(out, Hex("00 00 00 00 80 00 60 02 00 00 00 14 00 00 00 00 01 02 03 04"));
}

TEST(LabelMenu, AttributeEncodings) {
    struct Case {
        uint8_t type;
        const char* bytes;
    };
    for (const Case& c : {Case{1, "01 00 05 2A"}, Case{2, "02 00 05 12 34"},
                          Case{3, "03 00 05 12 34 56 78"}, Case{4, "04 00 05 00 00 00 02 61 62"}}) {
        // All three numbers and the text are set, but the type picks the one that is written: type
        // 2 gives 12 34 and nothing of the others.
        CGeneralType g;
        g.m_byType = c.type;
        g.m_wId = 5;
        g.m_byValue = 0x2A;
        g.m_wValue = 0x1234;
        g.m_dwValue = 0x12345678;
        g.m_strValue.Data(2, "ab");
        EXPECT_EQ(WriteOf(g), Hex(c.bytes)) << int(c.type);
        EXPECT_EQ(g.GetLength(), Hex(c.bytes).size());
        CGeneralType back;
        auto bytes = Hex(c.bytes);
        CReadPktStreamData s(bytes.data(), static_cast<uint32_t>(bytes.size()));
        ASSERT_EQ(back.Read(s), 0);
        // Compared as bytes, since the values that the type did not pick are not sent and cannot
        // match.
        EXPECT_EQ(WriteOf(back), bytes);
    }
}

TEST(LabelMenu, UnknownAttributeTypeFailsAfterThreeBytes) {
    auto bytes = Hex("05 00 01 00 00 00 00");
    CReadPktStreamData s(bytes.data(), static_cast<uint32_t>(bytes.size()));
    CGeneralType g;
    EXPECT_EQ(g.Read(s), -1);
    // One type byte and two id bytes are consumed; the value is not, as its size depends on the
    // type.
    EXPECT_EQ(s.GetOffset(), 3u);
    g.m_byType = 0;
    // Sixteen bytes are room enough, so it is the type 0 that makes Write fail.
    CWritePktStreamData w(16);
    EXPECT_EQ(g.Write(w), -1);
}

TEST(LabelMenu, UnitRoundTripsWithItsLength) {
    CPktQueryLabelMenuAck ack;
    ASSERT_TRUE(ack.m_arrUnit.Resize(2));
    CLabelMenuUnit& u = ack.m_arrUnit[1];
    u.m_dwLabelNum1 = 1;
    u.m_dwLabelId = 42;
    u.m_strLabelName.SetText("Shooter");
    u.m_byLabelNum4 = 4;
    u.m_dwLabelNum5 = 5;
    // Three raw bytes with no closing zero; the hex escape ends at x, which is no hex digit.
    u.m_strLabelText6.Data(3, "\xB0\xA1x");
    ASSERT_TRUE(u.m_arrGeneral.Resize(1));
    u.m_arrGeneral[0].m_byType = 3;
    EXPECT_EQ(ack.m_arrUnit[0].GetLength(), 25u);
    // Shooter with its closing zero is 8, the raw text 3, and a type 3 attribute 1 + 2 + 4 = 7,
    // which makes 43.
    EXPECT_EQ(u.GetLength(), 25u + 8 + 3 + 7);
    std::vector<uint8_t> out;
    ASSERT_TRUE(EncodePacketForSend(ack, out));
    EXPECT_EQ(out.size(), 20u + 25 + 43);

    CPktQueryLabelMenuAck back;
    CReadPktStreamData s(out.data(), static_cast<uint32_t>(out.size()));
    ASSERT_EQ(back.Decode(s), 0);
    ASSERT_EQ(back.m_arrUnit.GetCount(), 2u);
    EXPECT_EQ(back.m_arrUnit[1].m_strLabelName.Text(), "Shooter");
    EXPECT_EQ(back.m_dwLength, out.size());
    // Encoding again covers the fields not compared one by one above.
    EXPECT_EQ(Encoded(back), out);
    for (size_t len = 0; len < out.size(); ++len) {
        CPktQueryLabelMenuAck cut;
        CReadPktStreamData t(out.data(), static_cast<uint32_t>(len));
        EXPECT_EQ(cut.Decode(t), -1) << len;
    }
}

}  // namespace
