/*
 * Tests the big-endian read and write streams at the edges of their buffers. A cursor advances
 * with each success and must stay put on a failure, so a refused call can be followed by a smaller
 * one that still fits. Streams that have no buffer, whether by size 0 or by a failed allocation,
 * must refuse writes in the same way.
 */
#include <gtest/gtest.h>

#include "BasePlatform/Packet.h"
#include "TestBytes.h"

namespace {

TEST(PktStream, ReadsBigEndianAndStopsAtTheEnd) {
    // 4 + 2 + 1 + 4 = 11 bytes, so the four reads end exactly at the end.
    auto bytes = Hex("00 00 00 10  12 34  AB  80 00 60 02");
    CReadPktStreamData s(bytes.data(), static_cast<uint32_t>(bytes.size()));
    uint32_t v32 = 0;
    uint16_t v16 = 0;
    uint8_t v8 = 0;
    ASSERT_EQ(s.ReadUInt32(v32), 0);
    EXPECT_EQ(v32, 16u);
    ASSERT_EQ(s.ReadUInt16(v16), 0);
    EXPECT_EQ(v16, 0x1234);
    ASSERT_EQ(s.ReadUInt8(v8), 0);
    EXPECT_EQ(v8, 0xAB);
    ASSERT_EQ(s.ReadUInt32(v32), 0);
    EXPECT_EQ(v32, 0x80006002u);
    EXPECT_EQ(s.GetRoom(), 0u);
    EXPECT_EQ(s.ReadUInt8(v8), -1);
    EXPECT_EQ(s.ReadBytes(0, nullptr), 0);  // a run of 0 bytes succeeds even at the end
    EXPECT_EQ(s.GetOffset(), 11u);
}

// Every width fails with one byte too few and leaves cursor and output alone.
TEST(PktStream, ShortReadsChangeNothing) {
    auto bytes = Hex("01 02 03");
    // Size 3 is one byte short for 32 bits, size 1 for 16 bits, and size 0 for a single byte.
    for (uint32_t size : {0u, 1u, 3u}) {
        CReadPktStreamData s(bytes.data(), size);
        // Recognisable start values show whether a failed read touched its output.
        uint32_t v32 = 0xDEADBEEF;
        uint16_t v16 = 0xBEEF;
        uint8_t run[4] = {9, 9, 9, 9};
        EXPECT_EQ(s.ReadUInt32(v32), -1);
        EXPECT_EQ(v32, 0xDEADBEEFu);
        // Asks for one byte more than there is, at most 4, so the request stays within `run`. An
        // unchanged first byte shows that no partial copy was made.
        EXPECT_EQ(s.ReadBytes(size + 1, run), -1);
        EXPECT_EQ(run[0], 9);
        // With 3 bytes a 16-bit read would succeed and move the cursor, which the offset check
        // below excludes.
        if (size < 2) {
            EXPECT_EQ(s.ReadUInt16(v16), -1);
            EXPECT_EQ(v16, 0xBEEF);
        }
        EXPECT_EQ(s.GetOffset(), 0u);
    }
}

TEST(PktStream, WritesBigEndianIntoExactBuffer) {
    // Exactly the 4 + 2 + 1 + 4 bytes written below, so the next single byte must fail.
    CWritePktStreamData s(11);
    ASSERT_EQ(s.GetSize(), 11u);
    EXPECT_EQ(s.WriteUInt32(0x80006002u), 0);
    EXPECT_EQ(s.WriteUInt16(0x1234), 0);
    EXPECT_EQ(s.WriteUInt8(0xAB), 0);
    EXPECT_EQ(s.WriteUInt32(1), 0);
    EXPECT_EQ(s.WriteUInt8(0), -1);
    EXPECT_EQ(s.WriteBytes(0, nullptr), 0);
    std::vector<uint8_t> out(s.GetBuffer(), s.GetBuffer() + s.GetOffset());
    EXPECT_EQ(out, Hex("80 00 60 02 12 34 AB 00 00 00 01"));
}

TEST(PktStream, ShortWritesLeaveTheBufferAlone) {
    // After the first 16-bit value one byte of room is left, too little for the three writes that
    // follow.
    CWritePktStreamData s(3);
    ASSERT_EQ(s.WriteUInt16(0xFFFF), 0);
    EXPECT_EQ(s.WriteUInt32(0x01020304), -1);
    EXPECT_EQ(s.WriteUInt16(0x0102), -1);
    const uint8_t two[2] = {7, 7};
    EXPECT_EQ(s.WriteBytes(2, two), -1);
    EXPECT_EQ(s.GetOffset(), 2u);
    // The last byte is still free after the failures, and the final FF FF 05 shows that none of
    // them left a part behind.
    EXPECT_EQ(s.WriteUInt8(5), 0);
    std::vector<uint8_t> out(s.GetBuffer(), s.GetBuffer() + 3);
    EXPECT_EQ(out, Hex("FF FF 05"));
}

TEST(PktStream, WriteStreamWithoutBufferFailsEveryWrite) {
    CWritePktStreamData empty(0);
    EXPECT_EQ(empty.GetBuffer(), nullptr);
    EXPECT_EQ(empty.GetSize(), 0u);
    EXPECT_EQ(empty.WriteUInt8(1), -1);
    EXPECT_EQ(empty.WriteUInt16(1), -1);
    EXPECT_EQ(empty.WriteUInt32(1), -1);

    // Declared after the first stream, so the request that fails is the 16-byte buffer of the
    // second.
    AllocFailureScope fail(1);
    CWritePktStreamData failed(16);
    EXPECT_EQ(failed.GetBuffer(), nullptr);
    // The size reads 0 and not the 16 asked for, so it agrees with the null buffer.
    EXPECT_EQ(failed.GetSize(), 0u);
    EXPECT_EQ(failed.WriteUInt8(1), -1);
}

}  // namespace
