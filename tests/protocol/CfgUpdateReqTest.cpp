/*
 * Pins the wire form of a fixed-size packet: a 12-byte head, a 4-byte BarId and a 16-byte stamp,
 * all big-endian. Encoded bytes are compared whole, then the payload is read back.
 */
#include <gtest/gtest.h>

#include "TestBytes.h"
#include "protocol/CfgUpdateReq.h"

namespace {

TEST(CfgUpdateReq, IsAlwaysThirtyTwoBytes) {
    CfgUpdateReqPacket p;
    p.m_Data.m_dwBarId = 12241069;
    std::vector<uint8_t> out;
    ASSERT_TRUE(EncodePacketForSend(p, out));
    EXPECT_EQ(p.GetLength(), 32u);
    EXPECT_EQ(out, Hex("00 00 00 00 00 00 00 0F 00 00 00 20 00 BA C8 AD" + std::string(32, '0')));

    // Stamp order puts the day of the week third: 4 (00 04), then day 17 (00 11).
    p.m_Data.m_stStamp = {2026, 12, 4, 17, 20, 3, 59, 999};
    ASSERT_TRUE(EncodePacketForSend(p, out));
    EXPECT_EQ(out, Hex("00 00 00 00 00 00 00 0F 00 00 00 20 00 BA C8 AD"
                       "07 EA 00 0C 00 04 00 11 00 14 00 03 00 3B 03 E7"));
    CReadPktStreamData s(out.data() + 12, 20);
    CfgUpdateReq back;
    ASSERT_EQ(back.Read(s), 0);
    EXPECT_EQ(back.m_dwBarId, 12241069u);
    EXPECT_EQ(back.m_stStamp, p.m_Data.m_stStamp);
}

TEST(CfgUpdateReq, EveryTruncationFails) {
    CfgUpdateReqPacket p;
    p.m_Data.m_stStamp.wYear = 2026;
    auto bytes = Encoded(p);
    // Lengths 12 to 31 leave payloads of 0 to 19 bytes, all under the 20 that Read needs.
    for (uint32_t len = 12; len < 32; ++len) {
        CReadPktStreamData s(bytes.data() + 12, len - 12);
        CfgUpdateReq r;
        EXPECT_EQ(r.Read(s), -1) << len;
    }
}

}  // namespace
