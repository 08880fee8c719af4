#include <gtest/gtest.h>

#include <utility>

#include "BasePlatform/MbString.h"
#include "osbase/CodePageName.h"

namespace {

const CCodePage& Gbk() {
    return CCodePage::Dbcs936();
}
const CCodePage& Single() {
    return CCodePage::SingleByte();
}

// In GBK, 0x5C ('\') is also a trail byte: "\x95\x5C" is one character, not a backslash.
TEST(MbString, ReverseSearchSkipsTrailBytes) {
    const char* path = "C:\\\x95\x5C\\game\x95\x5C.exe";
    const char* gbk = MbsRChr(path, '\\', Gbk());
    ASSERT_NE(gbk, nullptr);
    EXPECT_STREQ(gbk, "\\game\x95\x5C.exe");
    EXPECT_STREQ(MbsRChr(path, '\\', Single()), "\\.exe");
    EXPECT_EQ(MbsRChr("\x95\x5C", '\\', Gbk()), nullptr);
    const char* text = "abc";
    EXPECT_EQ(MbsRChr(text, 0, Gbk()), text + 3);
    // A lead byte right before the end stands alone.
    EXPECT_STREQ(MbsRChr("a\\\x95", '\\', Gbk()), "\\\x95");
}

// A match counts only where a character starts; -1 stands for no match.
TEST(MbString, ForwardSearchSkipsTrailBytes) {
    struct Case {
        const char* text;
        const char* sub;
        int gbk;
        int single;
    };
    const Case cases[] = {
        {"a[b", "[", 1, 1},
        {"\x95[b[", "[", 3, 1},
        {"\x95[", "[", -1, 1},
        {"x\x81ReportSvr=a;ReportSvr=b", "ReportSvr=", 14, 2},
        {"a\x81\r\nb\r\n", "\r\n", 5, 2},
        {"abc", "", 0, 0},
        {"abc", "abcd", -1, -1},
        {"", "a", -1, -1},
        // A lead byte right before the end stands alone.
        {"a\x81", "\x81", 1, 1},
    };
    for (const Case& c : cases) {
        for (auto [page, expected] : {std::pair{&Gbk(), c.gbk}, std::pair{&Single(), c.single}}) {
            const char* found = MbsStr(c.text, c.sub, *page);
            EXPECT_EQ(found == nullptr ? -1 : static_cast<int>(found - c.text), expected)
                << c.text << " / " << c.sub << (page == &Gbk() ? " (936)" : " (single-byte)");
        }
    }
}

TEST(MbString, Compare) {
    struct Case {
        const char* a;
        const char* b;
        int cmp;
        int icmp;
        const CCodePage* page;
    };
    const Case cases[] = {
        {"Lumora.exe", "Lumora.exe", 0, 0, &Gbk()},
        {"LUMORA.EXE", "lumora.exe", -1, 0, &Gbk()},
        {"abc", "abd", -1, -1, &Gbk()},
        {"abc", "ab", 1, 1, &Gbk()},
        {"", "", 0, 0, &Gbk()},
        // The trail byte 0x41 ('A') of a double-byte character is not a letter to fold.
        {"\x81\x41", "\x81\x61", -1, -1, &Gbk()},
        {"\x81\x41", "\x81\x61", -1, 0, &Single()},
        // A double-byte character orders above every single byte, 0xFF included.
        {"\x81\x40", "\xFF", 1, 1, &Gbk()},
        {"\x81\x40", "\xFF", -1, -1, &Single()},
        // Only A to Z fold; '_' sits between the cases.
        {"A_", "a_", -1, 0, &Gbk()},
        {"_", "a", -1, -1, &Gbk()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MbsCmp(c.a, c.b, *c.page), c.cmp) << c.a << " vs " << c.b;
        EXPECT_EQ(MbsCmp(c.b, c.a, *c.page), -c.cmp) << c.b << " vs " << c.a;
        EXPECT_EQ(MbsICmp(c.a, c.b, *c.page), c.icmp) << c.a << " vs " << c.b;
    }
}

TEST(MbString, CodePageSettings) {
    using os::CodePageId;
    struct Case {
        const char* locale;
        CodePageId page;
    };
    for (const Case& c :
         {Case{"zh_CN.GBK", CodePageId::k936}, Case{"zh_CN.gb2312", CodePageId::k936},
          Case{"zh_CN.GB-18030", CodePageId::k936}, Case{"zh_CN.cp936@euro", CodePageId::k936},
          Case{"zh_CN.UTF-8", CodePageId::kSingleByte}, Case{"C", CodePageId::kSingleByte},
          Case{"", CodePageId::kSingleByte}}) {
        EXPECT_EQ(os::CodePageFromLocaleName(c.locale), c.page) << c.locale;
    }
    EXPECT_EQ(os::CodePageFromSetting("936"), CodePageId::k936);
    EXPECT_EQ(os::CodePageFromSetting("65001"), CodePageId::kSingleByte);
}

}  // namespace
