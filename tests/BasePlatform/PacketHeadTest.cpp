/*
 * Tests the 12-byte packet head and the counted holder that frees packets. The head tests encode a
 * whole request, then decode a head first and build the packet from it, as the body is read from
 * the same stream where the head ended. The holder tests count destructor calls, with and without
 * a reference counter.
 */
#include <gtest/gtest.h>

#include "BasePlatform/PacketHead.h"
#include "BasePlatform/RefCountPtr.h"
#include "TestBytes.h"
#include "protocol/CfgUpdateReq.h"

namespace {

TEST(PacketHead, EncodesTwelveBigEndianBytes) {
    CfgUpdateReqPacket p;
    std::vector<uint8_t> out;
    ASSERT_TRUE(EncodePacketForSend(p, out));
    // 12 bytes of head, 4 of bar id and 16 of stamp make 32, which is the 0x20 in the length
    // field; command 15 is 0x0F.
    ASSERT_EQ(out.size(), 32u);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 12),
              Hex("00 00 00 00 00 00 00 0F 00 00 00 20"));
}

TEST(PacketHead, ElevenBytesAreNoHead) {
    auto bytes = Hex("00 00 00 00 00 00 00 0F 00 00 00");
    CReadPktStreamData s(bytes.data(), 11);
    // One byte short of the 12 that a head needs.
    CPacketHead head;
    EXPECT_EQ(head.Decode(s), -1);
}

TEST(PacketHead, PacketFromHeadKeepsReceivedValuesAndIgnoresTrailingBytes) {
    // The head claims 0x100 = 256 bytes, although the body is 4 bytes of id and 32 zero digits, or
    // 16 bytes, of stamp. The two 99 bytes belong to nothing.
    auto bytes =
        Hex("DE AD BE EF 00 00 00 0F 00 00 01 00  00 BA C8 AD" + std::string(32, '0') + " 99 99");
    CReadPktStreamData s(bytes.data(), static_cast<uint32_t>(bytes.size()));
    CPacketHead head;
    ASSERT_EQ(head.Decode(s), 0);
    // The stream already stands behind the head, so this packet takes the head's values and
    // decodes just the body.
    CfgUpdateReqPacket p(head);
    ASSERT_EQ(p.Decode(s), 0);
    EXPECT_EQ(p.m_dwReserved, 0xDEADBEEFu);
    EXPECT_EQ(p.m_dwCmd, 15u);
    EXPECT_EQ(p.m_dwLength, 256u);
    EXPECT_EQ(p.m_Data.m_dwBarId, 0x00BAC8ADu);
    // Of the 34 bytes, 12 + 20 were consumed. The claimed length of 256 did not move the cursor.
    EXPECT_EQ(s.GetRoom(), 2u);
}

// Counts destructions, to see the holder free the packet exactly once.
int g_destroyed = 0;
struct CountedPacket : CPacketHead {
    ~CountedPacket() override { ++g_destroyed; }
};

TEST(RefCountPtr, LastHolderFreesThePacket) {
    g_destroyed = 0;
    {
        // The packet is held by its base type, so the count also relies on the virtual destructor.
        CRefCountPtr<CPacketHead> holder(new CountedPacket);
        ASSERT_NE(holder.RefCount(), nullptr);
        EXPECT_EQ(holder.RefCount()->load(), 1u);
        EXPECT_EQ(holder->m_dwCmd, 0u);
    }
    EXPECT_EQ(g_destroyed, 1);
}

TEST(RefCountPtr, HolderWithoutCounterStillFreesThePacket) {
    g_destroyed = 0;
    {
        // The failed request is the holder's counter; the packet comes from plain new, which the
        // scope does not affect.
        AllocFailureScope fail(1);
        CRefCountPtr<CPacketHead> holder(new CountedPacket);
        EXPECT_EQ(holder.RefCount(), nullptr);
    }
    EXPECT_EQ(g_destroyed, 1);
}

}  // namespace
