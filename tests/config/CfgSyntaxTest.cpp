/*
 * Pins down the text rules of the configuration file: finding the section, finding a key's value
 * in it, splitting a value into pieces and reading numbers. Most of the tests are tables of input
 * and expected output run through one function. The text functions take a code page, and the same
 * bytes are often run under both pages, because a '[' or a key may be half of a double-byte
 * character in one and plain text in the other. The key test also runs the section function first,
 * to show that the two agree.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/CfgSyntax.h"

namespace {

using namespace std::string_literals;

// The tables store the address of what this returns, so it has to be a reference to an object that
// outlives them.
const CCodePage& Gbk() {
    return CCodePage::Dbcs936();
}
const CCodePage& Single() {
    return CCodePage::SingleByte();
}

// The text is a std::string, built with the s suffix where it holds a zero byte; a plain literal
// would be cut at that byte before the function saw it.
struct SectionCase {
    std::string text;
    const CCodePage* page;
    std::string section;
};

TEST(CfgSyntax, SectionRunsFromTheFirstHeaderToTheNextBracket) {
    // The result starts with the header itself and runs up to the next '[' anywhere, not just at
    // the start of a line. The header is matched with its letter case, and a second header of the
    // same name only ends the first section.
    const SectionCase cases[] = {
        {"", &Single(), ""},
        {"ReportSvr=a\r\n", &Single(), ""},
        {"x\r\n[OrvaneDetect]\r\nA=1\r\n[Other]\r\nB=2", &Single(), "[OrvaneDetect]\r\nA=1\r\n"},
        {"[Other]\r\n[OrvaneDetect]", &Single(), "[OrvaneDetect]"},
        {"[OrvaneDetect]a\r\n[OrvaneDetect]b", &Single(), "[OrvaneDetect]a\r\n"},
        {"[orvanedetect]\r\nA=1", &Single(), ""},
        // The text ends at its first zero byte.
        {"x\0[OrvaneDetect]"s, &Single(), ""},
        {"[OrvaneDetect]a\0b["s, &Single(), "[OrvaneDetect]a"},
        // In code page 936 a '[' after a lead byte is the character's second half.
        {"\x95[OrvaneDetect]", &Gbk(), ""},
        {"\x95[OrvaneDetect]", &Single(), "[OrvaneDetect]"},
        {"[OrvaneDetect]v=\x95[x\r\n[S]", &Gbk(), "[OrvaneDetect]v=\x95[x\r\n"},
        {"[OrvaneDetect]v=\x95[x\r\n[S]", &Single(), "[OrvaneDetect]v=\x95"},
    };
    for (const SectionCase& c : cases) {
        EXPECT_EQ(GetSectionText(c.text, *c.page), c.section) << c.text;
    }
}

// The key carries its '=', and that is what keeps ReportSvrX=a from matching ReportSvr=.
struct KeyCase {
    const char* name;
    std::string section;
    const char* key;
    const CCodePage* page;
    std::string value;
};

TEST(CfgSyntax, KeyValue) {
    // The key is found by plain search, not line by line, so it also matches after '#' or inside
    // MyReportSvr=. The value then runs to the first CR LF pair, '[', zero byte or end of text. In
    // the 936 case, 0x81 takes the 'R' as its second half, which leaves "eportSvr=" and moves the
    // match on to the next line, value b.
    const KeyCase cases[] = {
        {"plain", "[OrvaneDetect]\r\nReportSvr=a:1;b\r\nBroadcastPort=7000\r\n",
         "ReportSvr=", &Single(), "a:1;b"},
        {"second key", "[OrvaneDetect]\r\nReportSvr=a:1;b\r\nBroadcastPort=7000\r\n",
         "BroadcastPort=", &Single(), "7000"},
        {"no comment syntax: the first occurrence wins",
         "[OrvaneDetect]\r\n#ReportSvr=hostA:1\r\nReportSvr=hostB:2\r\n", "ReportSvr=", &Single(),
         "hostA:1"},
        {"tail of a longer word", "[OrvaneDetect]\r\nMyReportSvr=x\r\n", "ReportSvr=", &Single(),
         "x"},
        {"a lone LF or CR does not end the value",
         "[OrvaneDetect]\r\nReportSvr=a\nBroadcastPort=1\rz\r\nq", "ReportSvr=", &Single(),
         "a\nBroadcastPort=1\rz"},
        {"key after a lone LF is inside the earlier value, yet still found",
         "[OrvaneDetect]\r\nReportSvr=a\nBroadcastPort=1\r\n", "BroadcastPort=", &Single(), "1"},
        {"last line without a line end", "[OrvaneDetect]\r\nReportSvr=a;b", "ReportSvr=", &Single(),
         "a;b"},
        {"nothing trimmed", "[OrvaneDetect]\r\nReportSvr= a \t\r\n", "ReportSvr=", &Single(),
         " a \t"},
        {"empty value", "[OrvaneDetect]\r\nReportSvr=\r\nBroadcastPort=1\r\n",
         "ReportSvr=", &Single(), ""},
        {"'[' in a value ends the section", "[OrvaneDetect]\r\nReportSvr=a[b\r\n",
         "ReportSvr=", &Single(), "a"},
        {"key after a '[' in a value is not found",
         "[OrvaneDetect]\r\nReportSvr=a[b\r\nBroadcastPort=7\r\n", "BroadcastPort=", &Single(), ""},
        {"key only in another section",
         "[Other]\r\nBroadcastPort=1\r\n[OrvaneDetect]\r\nReportSvr=a\r\n",
         "BroadcastPort=", &Single(), ""},
        {"key before the header", "BroadcastPort=1\r\n[OrvaneDetect]\r\n",
         "BroadcastPort=", &Single(), ""},
        {"no header", "ReportSvr=a\r\n", "ReportSvr=", &Single(), ""},
        {"key missing", "[OrvaneDetect]\r\nReportSvrX=a\r\n", "ReportSvr=", &Single(), ""},
        {"value ends at a zero byte", "[OrvaneDetect]\r\nReportSvr=a\0b\r\n"s,
         "ReportSvr=", &Single(), "a"},
        // In code page 936, bytes after a lead byte belong to its character.
        {"936: key inside a double-byte character",
         "[OrvaneDetect]\r\n\x81ReportSvr=a\r\nReportSvr=b\r\n", "ReportSvr=", &Gbk(), "b"},
        {"single-byte: the same bytes are the key",
         "[OrvaneDetect]\r\n\x81ReportSvr=a\r\nReportSvr=b\r\n", "ReportSvr=", &Single(), "a"},
        {"936: '[' as a trail byte stays in the value",
         "[OrvaneDetect]\r\nReportSvr=\x95[x\r\nBroadcastPort=5\r\n", "ReportSvr=", &Gbk(),
         "\x95[x"},
        {"936: a key after that value is found",
         "[OrvaneDetect]\r\nReportSvr=\x95[x\r\nBroadcastPort=5\r\n", "BroadcastPort=", &Gbk(),
         "5"},
        {"single-byte: the same '[' ends the section",
         "[OrvaneDetect]\r\nReportSvr=\x95[x\r\nBroadcastPort=5\r\n", "BroadcastPort=", &Single(),
         ""},
    };
    for (const KeyCase& c : cases) {
        // A missing key and an empty value both give an empty string, so the result alone can't
        // tell them apart. The cases with the key outside the section show that the search narrows
        // the text to the section by itself.
        EXPECT_EQ(GetKeyValue(c.section, c.key, *c.page), c.value) << c.name;
        // The value is the same whether the whole file or only its section is searched.
        EXPECT_EQ(GetKeyValue(GetSectionText(c.section, *c.page), c.key, *c.page), c.value)
            << c.name;
    }
}

TEST(CfgSyntax, SplitKeepsEmptyPieces) {
    struct Case {
        std::string text;
        std::string separator;
        const CCodePage* page;
        std::vector<CString> pieces;
    };
    // Each separator found adds a piece, so "a;;b;" with three gives four, the last one empty, and
    // an empty text still gives one. An empty separator splits nothing, and a zero byte ends the
    // text.
    const Case cases[] = {
        {"", ";", &Single(), {""}},
        {"a", ";", &Single(), {"a"}},
        {"a;;b;", ";", &Single(), {"a", "", "b", ""}},
        {";", ";", &Single(), {"", ""}},
        {"a::b:", "::", &Single(), {"a", "b:"}},
        {"ab", "", &Single(), {"ab"}},
        {"a;b\0;c"s, ";", &Single(), {"a", "b"}},
        {"\x95[a[b", "[", &Gbk(), {"\x95[a", "b"}},
        {"\x95[a[b", "[", &Single(), {"\x95", "a", "b"}},
    };
    for (const Case& c : cases) {
        // The old element shows that the output is replaced, not appended to: an empty text must
        // leave one piece, not two.
        std::vector<CString> pieces{"left over"};
        EXPECT_EQ(SplitString(c.text, c.separator, pieces, *c.page),
                  static_cast<int>(c.pieces.size()))
            << c.text;
        EXPECT_EQ(pieces, c.pieces) << c.text;
    }
}

TEST(CfgSyntax, Numbers) {
    struct DigitsCase {
        const char* text;
        bool allDigits;
    };
    // An empty text counts as all digits, so a caller that needs a number has to check for
    // emptiness separately. Signs and spaces are refused here, though StrToLong32 accepts them in
    // front.
    for (const DigitsCase& c :
         {DigitsCase{"", true}, DigitsCase{"0123456789", true}, DigitsCase{"12x", false},
          DigitsCase{" 1", false}, DigitsCase{"1 ", false}, DigitsCase{"-1", false},
          DigitsCase{"+1", false}}) {
        EXPECT_EQ(IsAllDigits(c.text), c.allDigits) << c.text;
    }

    struct LongCase {
        const char* text;
        int32_t value;
    };
    // Leading white space and one sign are skipped, then decimal digits are read up to the first
    // other character: "12x" gives 12 and "0x10" stops at the x with 0. No digits also gives 0.
    // Values beyond 32 bits stick at the nearest limit instead of wrapping. The lowest one is
    // written as a subtraction because 2147483648 doesn't fit an int before the minus applies.
    const LongCase longs[] = {
        {"7000", 7000},
        {" 7000", 7000},
        {"7000 ", 7000},
        {"\t\n\v\f\r +42", 42},
        {"12x", 12},
        {"007", 7},
        {"-1", -1},
        {"70000", 70000},
        {"abc", 0},
        {"", 0},
        {"-", 0},
        {"+-5", 0},
        {"- 5", 0},
        {"0x10", 0},
        {"2147483647", 2147483647},
        {"2147483648", 2147483647},
        {"99999999999999999999999", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"-99999999999999999999999", -2147483647 - 1},
    };
    for (const LongCase& c : longs) {
        EXPECT_EQ(StrToLong32(c.text), c.value) << c.text;
    }
}

}  // namespace
