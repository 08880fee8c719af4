/*
 * Checks the wire form of a list packet: a 12-byte packet head, a 24-byte list head (count,
 * minimum run, stamp), then entries of 32 bytes plus 4 for each id. ListHead and Entry build
 * payload bytes, which Decode hands to EffectMenuList::Read. The packet tests go through
 * EncodePacketForSend instead and compare or read back its output. The limits tried are sixteen
 * entries, a negative count and a payload cut short.
 */
#include <gtest/gtest.h>

#include "TestBytes.h"
#include "protocol/EffectMenuList.h"

namespace {

// Four count bytes, 0x12C = 300 for the minimum run, and 32 zero digits for the 16-byte stamp: 24
// bytes.
std::vector<uint8_t> ListHead(const char* count) {
    return Concat({Hex(count), Hex("00 00 01 2C"), Hex(std::string(32, '0'))});
}

// Entry(7) carries the ids 7 and 8: 32 + 2 * 4 = 40 bytes. The buffer is sized by GetLength, so
// that has to agree with what Write puts out.
std::vector<uint8_t> Entry(uint32_t id) {
    EffectMenuEntry e;
    e.m_dwEntryId = id;
    const unsigned int ids[] = {id, id + 1};
    e.m_arrPkgId.Data(2, ids);
    CWritePktStreamData s(e.GetLength());
    EXPECT_EQ(e.Write(s), 0);
    return {s.GetBuffer(), s.GetBuffer() + s.GetSize()};
}

int Decode(EffectMenuList& list, const std::vector<uint8_t>& bytes) {
    CReadPktStreamData s(bytes.data(), static_cast<uint32_t>(bytes.size()));
    return list.Read(s);
}

TEST(EffectMenuList, EmptyListPacketIsThirtySixBytes) {
    EffectMenuListPacket p;
    p.m_Data.Clear();
    p.m_Data.m_dwMinRunSeconds = 300;
    std::vector<uint8_t> out;
    ASSERT_TRUE(EncodePacketForSend(p, out));
    EXPECT_EQ(out, Concat({Hex("00 00 00 00 00 00 00 10 00 00 00 24"), ListHead("00 00 00 00")}));
}

TEST(EffectMenuList, EntryWithTwoIdsIsFortyBytesAndRoundTrips) {
    auto entry = Entry(7);
    EXPECT_EQ(entry.size(), 40u);
    EXPECT_EQ(entry, Hex("00 00 00 07 00 00 00 00 00 00 00 00" + std::string(32, '0') +
                         "00 00 00 02 00 00 00 07 00 00 00 08"));

    EffectMenuListPacket p;
    p.m_Data.m_nCount = 2;
    p.m_Data.m_dwMinRunSeconds = 10;
    p.m_Data.m_stStamp = {2026, 12, 4, 17, 20, 3, 59, 1};
    for (uint32_t i = 0; i < 2; ++i) {
        EffectMenuEntry& e = p.m_Data.m_arrEntry[i];
        e.m_dwEntryId = i + 1;
        e.m_dwLabelId = 100 + i;
        e.m_dwClassId = 200 + i;
        e.m_stStamp.wDay = static_cast<uint16_t>(i);
        const unsigned int ids[] = {1000 + i, 2000 + i, 3000 + i};
        // Entry 0 takes one id and entry 1 two, so they differ in size (36 and 40 bytes) and a
        // reader that assumed one size would lose its place.
        e.m_arrPkgId.Data(i + 1, ids);
    }
    std::vector<uint8_t> out;
    ASSERT_TRUE(EncodePacketForSend(p, out));
    EXPECT_EQ(out.size(), 12u + 24 + 36 + 40);
    EXPECT_EQ(p.m_dwLength, out.size());

    EffectMenuList back;
    CReadPktStreamData s(out.data() + 12, static_cast<uint32_t>(out.size() - 12));
    ASSERT_EQ(back.Read(s), 0);
    EXPECT_EQ(back.m_nCount, 2);
    EXPECT_EQ(back.m_stStamp, p.m_Data.m_stStamp);
    EXPECT_EQ(back.m_arrEntry[1].m_dwClassId, 201u);
    ASSERT_EQ(back.m_arrEntry[1].m_arrPkgId.GetCount(), 2u);
    EXPECT_EQ(back.m_arrEntry[1].m_arrPkgId[1], 2001u);
    // Every truncation of the payload fails.
    for (size_t len = 12; len < out.size(); ++len) {
        // A fresh list for each cut, so nothing left from an earlier read can hide a failure.
        EffectMenuList cut;
        CReadPktStreamData t(out.data() + 12, static_cast<uint32_t>(len - 12));
        EXPECT_EQ(cut.Read(t), -1) << len;
    }
}

TEST(EffectMenuList, CountRules) {
    std::vector<uint8_t> sixteen = ListHead("00 00 00 10");
    std::vector<uint8_t> seventeen = ListHead("00 00 00 11");
    for (uint32_t i = 0; i < 17; ++i) {
        auto e = Entry(i);
        if (i < 16) {
            sixteen.insert(sixteen.end(), e.begin(), e.end());
        }
        // All 17 entries are present, so the refusal below comes from the count and not from
        // missing bytes.
        seventeen.insert(seventeen.end(), e.begin(), e.end());
    }
    EffectMenuList list;
    EXPECT_EQ(Decode(list, sixteen), 0);
    EXPECT_EQ(list.m_nCount, 16);
    EXPECT_EQ(Decode(list, seventeen), -1);
    // 0xFFFFFFFF is -1: no entries, and the decode succeeds.
    EXPECT_EQ(Decode(list, ListHead("FF FF FF FF")), 0);
    EXPECT_EQ(list.m_nCount, -1);
    // A negative count takes nothing off the length: just the head is counted.
    EXPECT_EQ(list.GetLength(), 24u);
}

TEST(EffectMenuList, WriteRefusesMoreThanSixteenAfterTheHead) {
    EffectMenuList list;
    list.m_nCount = 17;
    CWritePktStreamData s(24 + 16 * 32);
    EXPECT_EQ(list.Write(s), -1);
    // The head is already out when the count is refused, and no entry follows it.
    EXPECT_EQ(s.GetOffset(), 24u);
}

TEST(EffectMenuList, ClearEmptiesEveryEntry) {
    EffectMenuList list;
    ASSERT_EQ(Decode(list, Concat({ListHead("00 00 00 01"), Entry(5)})), 0);
    list.Clear();
    EXPECT_EQ(list.m_nCount, 0);
    EXPECT_EQ(list.m_dwMinRunSeconds, 0u);
    EXPECT_EQ(list.m_arrEntry[0].m_dwEntryId, 0u);
    EXPECT_EQ(list.m_arrEntry[0].m_arrPkgId.GetCount(), 0u);
    EXPECT_EQ(list.m_arrEntry[0].m_arrPkgId.GetData(), nullptr);
}

}  // namespace
