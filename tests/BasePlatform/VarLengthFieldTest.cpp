/*
 * Round-trips length-prefixed fields of characters, 32-bit ids and attribute records through the
 * packet streams, with hand-written hex as the expected wire form. ReadFrom and WriteOf do the
 * stream handling for the tests. The failure tests pin what a field holds after a refused read: a
 * scalar field whose count was read ends up empty, while a record list keeps its old content or
 * takes the new count, depending on where the read stopped.
 */
#include <gtest/gtest.h>

#include "BasePlatform/VarLengthField.h"
#include "TestBytes.h"
#include "protocol/LabelMenu.h"

namespace {

using Text = TVarLengthField<char, 0, 1>;
using Ids = TVarLengthField<unsigned int, 0, 1>;
using Attrs = TVarLengthField<CGeneralType, 0, 0>;

// Returns the result code of Read; the offset, if asked for, is set after a failure too and shows
// how far the stream moved.
template <typename F>
int ReadFrom(F& field, const std::vector<uint8_t>& bytes, uint32_t* offset = nullptr) {
    CReadPktStreamData s(bytes.data(), static_cast<uint32_t>(bytes.size()));
    int rc = field.Read(s);
    if (offset != nullptr) {
        *offset = s.GetOffset();
    }
    return rc;
}

template <typename F>
std::vector<uint8_t> WriteOf(const F& field) {
    CWritePktStreamData s(field.GetLength());
    EXPECT_EQ(field.Write(s), 0);
    // GetLength sized the stream, so an offset short of the end means that GetLength and Write
    // disagree.
    EXPECT_EQ(s.GetOffset(), s.GetSize());
    return {s.GetBuffer(), s.GetBuffer() + s.GetOffset()};
}

TEST(VarLengthField, TextIsBytesWithoutAddedZero) {
    Text t;
    uint32_t offset = 0;
    auto bytes = Hex("00 00 00 03 41 42 43");
    ASSERT_EQ(ReadFrom(t, bytes, &offset), 0);
    EXPECT_EQ(offset, 7u);
    ASSERT_EQ(t.GetCount(), 3u);
    EXPECT_EQ(std::string(t.GetData(), 3), "ABC");
    EXPECT_EQ(t.Text(), "ABC");
    EXPECT_EQ(WriteOf(t), bytes);
}

TEST(VarLengthField, EmptyFieldIsFourZeroBytes) {
    Text t;
    uint32_t offset = 0;
    // The extra FF must stay unread, because the field ends after its four count bytes.
    ASSERT_EQ(ReadFrom(t, Hex("00 00 00 00 FF"), &offset), 0);
    EXPECT_EQ(offset, 4u);
    EXPECT_EQ(t.GetCount(), 0u);
    EXPECT_EQ(t.GetData(), nullptr);
    EXPECT_EQ(t.Text(), "");
    EXPECT_EQ(WriteOf(t), Hex("00 00 00 00"));
}

TEST(VarLengthField, SystemTextsCarryTheirZero) {
    Text t;
    t.SetText("abc");
    // Three letters and the terminator make a count of 4, and the four count bytes bring the
    // length to 8.
    EXPECT_EQ(t.GetCount(), 4u);
    EXPECT_EQ(t.GetLength(), 8u);
    EXPECT_EQ(WriteOf(t), Hex("00 00 00 04 61 62 63 00"));
    // A consumer stops at the first zero and never reads past the count.
    ASSERT_EQ(ReadFrom(t, Hex("00 00 00 05 61 00 62 63 64")), 0);
    EXPECT_EQ(t.Text(), "a");
    ASSERT_EQ(ReadFrom(t, Hex("00 00 00 02 61 62 63")), 0);
    EXPECT_EQ(t.Text(), "ab");
}

TEST(VarLengthField, ScalarReadFailures) {
    struct Case {
        const char* name;
        const char* bytes;
    };
    for (const Case& c :
         {Case{"no count", "00 00 00"}, Case{"count 5, 4 bytes left", "00 00 00 05 41 42 43 44"},
          Case{"count far beyond the stream", "FF FF FF FF 41"}}) {
        Text t;
        t.SetText("old");
        EXPECT_EQ(ReadFrom(t, Hex(c.bytes)), -1) << c.name;
        // When even the count is incomplete, the content afterwards is left open here; the other
        // cases must have dropped "old".
        if (std::string(c.name) != "no count") {
            EXPECT_EQ(t.GetCount(), 0u) << c.name;
            EXPECT_EQ(t.GetData(), nullptr) << c.name;
        }
    }
}

TEST(VarLengthField, IdListsAreBigEndianWords) {
    Ids ids;
    auto bytes = Hex("00 00 00 02 00 00 00 07 00 00 01 00");
    ASSERT_EQ(ReadFrom(ids, bytes), 0);
    ASSERT_EQ(ids.GetCount(), 2u);
    EXPECT_EQ(ids[0], 7u);
    EXPECT_EQ(ids[1], 256u);
    EXPECT_EQ(ids.GetLength(), 12u);
    EXPECT_EQ(WriteOf(ids), bytes);
    // Count 3 with 3 bytes left passes the count check and fails on the missing words.
    EXPECT_EQ(ReadFrom(ids, Hex("00 00 00 03 00 00 00")), -1);
}

TEST(VarLengthField, DataCopiesAndEmpties) {
    Ids ids;
    const unsigned int src[] = {1, 2, 3};
    ids.Data(3, src);
    ASSERT_EQ(ids.GetCount(), 3u);
    EXPECT_EQ(ids[2], 3u);
    ids.Data(0, src);
    EXPECT_EQ(ids.GetCount(), 0u);
    EXPECT_EQ(ids.GetData(), nullptr);

    Text a;
    a.SetText("copy me");
    Text b(a);
    Text c;
    c = b;
    EXPECT_EQ(c.Text(), "copy me");
    // The copy needs a buffer of its own, or it would depend on the lifetime of the original.
    EXPECT_NE(c.GetData(), a.GetData());
}

TEST(VarLengthField, RecordListKeepsOldContentWhenCountExceedsBytes) {
    Attrs attrs;
    ASSERT_EQ(ReadFrom(attrs, Hex("00 00 00 01 01 00 05 2A")), 0);
    ASSERT_EQ(attrs.GetCount(), 1u);
    // Nine records cannot fit in the 4 bytes left, so the read fails before the old element is
    // touched.
    EXPECT_EQ(ReadFrom(attrs, Hex("00 00 00 09 01 00 05 2A")), -1);
    ASSERT_EQ(attrs.GetCount(), 1u);
    EXPECT_EQ(attrs[0].m_byValue, 0x2A);
}

TEST(VarLengthField, RecordListFailingInSecondElementHasNewCount) {
    Attrs attrs;
    // Two type-1 attributes announced; the second one has a bad type.
    EXPECT_EQ(ReadFrom(attrs, Hex("00 00 00 02 01 00 05 2A 09 00 06 00")), -1);
    // After such a failure the count is the announced 2, not the number of records that were
    // decoded.
    EXPECT_EQ(attrs.GetCount(), 2u);
}

TEST(VarLengthField, AllocationFailureFailsTheRead) {
    // Succeeding would leave the text bytes to be read as the fields after it.
    Text t;
    AllocFailureScope fail(1);
    uint32_t offset = 0;
    EXPECT_EQ(ReadFrom(t, Hex("00 00 00 02 41 42"), &offset), -1);
    EXPECT_EQ(t.GetCount(), 0u);
    EXPECT_EQ(t.GetData(), nullptr);
}

TEST(VarLengthField, RecordAllocationFailureFailsTheRead) {
    Attrs attrs;
    AllocFailureScope fail(1);
    EXPECT_EQ(ReadFrom(attrs, Hex("00 00 00 01 01 00 05 2A")), -1);
    EXPECT_EQ(attrs.GetCount(), 0u);
}

}  // namespace
