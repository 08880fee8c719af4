#include <gtest/gtest.h>

#include <string>

#include "os/posix/RegistryExport.h"

namespace {

using namespace std::string_literals;

constexpr char kKey[] = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Brellix";
// The lookup requires this header: rows without it, or with the older REGEDIT4 line, find nothing.
const std::string kHead = "Windows Registry Editor Version 5.00\r\n\r\n";
const std::string kSection = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Brellix]\r\n";

// The text as regedit writes it: UTF-16LE with a byte-order mark.
std::string Utf16Le(const std::string& ascii) {
    std::string out = "\xFF\xFE";
    for (char c : ascii) {
        out += c;
        // A zero high byte is right for ASCII only, so other characters have to be joined in as
        // raw bytes.
        out += '\0';
    }
    return out;
}

struct Case {
    const char* name;
    std::string file;
    bool found;
    uint32_t value;
};

TEST(RegistryExport, DwordValues) {
    // The rows up to the blank line are found, those after it are not, and their 0 is only a
    // filler. The last setting decides: 1 followed by 16 gives 0x16, while 1 followed by a string
    // or a removal gives nothing. Digits are hexadecimal, one to eight of them, so "1f" is 0x1F
    // and nine digits fail even with leading zeros. Only the dword type counts: the string
    // "12241069" is 0x00BAC8AD in decimal and is still refused.
    const Case cases[] = {
        {"plain", kHead + kSection + "\"BarId\"=dword:00bac8ad\r\n", true, 0x00BAC8AD},
        {"zero", kHead + kSection + "\"BarId\"=dword:00000000\r\n", true, 0},
        {"largest", kHead + kSection + "\"BarId\"=dword:FFFFFFFF\r\n", true, 0xFFFFFFFF},
        {"fewer digits", kHead + kSection + "\"BarId\"=dword:1f\r\n", true, 0x1F},
        {"LF line ends",
         "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\"
         "Brellix]\n\"BarId\"=dword:00000010\n",
         true, 0x10},
        {"no line end at the end", kHead + kSection + "\"BarId\"=dword:00000011", true, 0x11},
        {"names in other letter case",
         kHead + "[hkey_local_machine\\software\\BRELLIX]\r\n\"barid\"=DWORD:00000012\r\n", true,
         0x12},
        {"among other keys and values",
         kHead + "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other]\r\n\"BarId\"=dword:00000001\r\n\r\n" +
             kSection +
             "\"Name\"=\"x\"\r\n\"BarId\"=dword:00000013\r\n\"Z\"=dword:2\r\n\r\n"
             "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Brellix\\Sub]\r\n\"BarId\"=dword:00000002\r\n",
         true, 0x13},
        {"UTF-8 byte-order mark", "\xEF\xBB\xBF" + kHead + kSection + "\"BarId\"=dword:14\r\n",
         true, 0x14},
        {"UTF-16LE", Utf16Le(kHead + kSection + "\"BarId\"=dword:00000015\r\n"), true, 0x15},
        {"last setting counts",
         kHead + kSection + "\"BarId\"=dword:1\r\n" + kSection + "\"BarId\"=dword:16\r\n", true,
         0x16},
        {"spaces around", kHead + "  " + kSection + "  \"BarId\" = dword:17  \r\n", true, 0x17},
        {"escaped name", kHead + kSection + "\"Bar\\\"Id\"=dword:18\r\n\"BarId\"=dword:19\r\n",
         true, 0x19},

        {"string value", kHead + kSection + "\"BarId\"=\"12241069\"\r\n", false, 0},
        {"qword value", kHead + kSection + "\"BarId\"=hex(b):ad,c8,ba,00,00,00,00,00\r\n", false,
         0},
        {"binary value", kHead + kSection + "\"BarId\"=hex:ad,c8,ba,00\r\n", false, 0},
        {"nine digits", kHead + kSection + "\"BarId\"=dword:000000001\r\n", false, 0},
        {"no digits", kHead + kSection + "\"BarId\"=dword:\r\n", false, 0},
        {"not hex", kHead + kSection + "\"BarId\"=dword:0000000g\r\n", false, 0},
        {"sign", kHead + kSection + "\"BarId\"=dword:-1\r\n", false, 0},
        {"a later bad setting replaces a good one",
         kHead + kSection + "\"BarId\"=dword:1\r\n\"BarId\"=\"x\"\r\n", false, 0},
        {"value removed", kHead + kSection + "\"BarId\"=dword:1\r\n\"BarId\"=-\r\n", false, 0},
        {"key removed",
         kHead + kSection + "\"BarId\"=dword:1\r\n[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Brellix]\r\n",
         false, 0},
        {"other value name", kHead + kSection + "\"BarIdX\"=dword:1\r\n", false, 0},
        {"default value", kHead + kSection + "@=dword:1\r\n", false, 0},
        {"other key", kHead + "[HKEY_CURRENT_USER\\SOFTWARE\\Brellix]\r\n\"BarId\"=dword:1\r\n",
         false, 0},
        {"value before any key", kHead + "\"BarId\"=dword:1\r\n", false, 0},
        {"no header", kSection + "\"BarId\"=dword:1\r\n", false, 0},
        {"old header", "REGEDIT4\r\n\r\n" + kSection + "\"BarId\"=dword:1\r\n", false, 0},
        {"UTF-16LE without a byte-order mark",
         Utf16Le(kHead + kSection + "\"BarId\"=dword:1\r\n").substr(2), false, 0},
        {"empty", "", false, 0},
        {"zero bytes", "\0\0\0\0"s, false, 0},
    };
    for (const Case& c : cases) {
        // A marker that no row expects, so the check below shows that a failed lookup leaves the
        // caller's variable as it was.
        uint32_t value = 0xDEADBEEF;
        EXPECT_EQ(os::FindExportedDword(c.file, kKey, "BarId", value), c.found) << c.name;
        EXPECT_EQ(value, c.found ? c.value : 0xDEADBEEF) << c.name;
    }
}

// The later pieces drop their own byte-order mark with substr(2), since it belongs only at the
// start of the file. The s suffix keeps zero bytes in the raw parts; without it "\xE9\0" would be
// one byte long and every following unit would be shifted by one.
TEST(RegistryExport, Utf16NamesOutsideAscii) {
    // "Brellix\u00e9" as key, a surrogate pair in another value's data, and an odd last byte.
    std::string file = Utf16Le(kHead + "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Brellix") + "\xE9\0"s +
                       Utf16Le("]\r\n\"Other\"=\"").substr(2) + "\x3D\xD8\x00\xDE"s +
                       Utf16Le("\"\r\n\"BarId\"=dword:00000020\r\n").substr(2) + "\x01"s;
    uint32_t value = 0;
    // The caller passes the key in UTF-8, where U+00E9 is the two bytes C3 A9, while the file
    // holds it as E9 00. The lookup has to bring both to one encoding before comparing.
    EXPECT_TRUE(os::FindExportedDword(file, "HKEY_LOCAL_MACHINE\\SOFTWARE\\Brellix\xC3\xA9",
                                      "BarId", value));
    EXPECT_EQ(value, 0x20u);
    // The key without its last letter is a different key, so a matching beginning is not enough.
    EXPECT_FALSE(os::FindExportedDword(file, kKey, "BarId", value));
}

}  // namespace
