#include <gtest/gtest.h>

#include "osbase/CodePage.h"

namespace {

// CTest runs this program with a Chinese GBK locale (tests/CMakeLists.txt), as on the clients.
TEST(CodePage, GbkSystemHasItsLeadBytes) {
    struct Case {
        unsigned char byte;
        bool lead;
    };
    const Case cases[] = {{0x00, false}, {0x41, false}, {0x5C, false}, {0x80, false},
                          {0x81, true},  {0xA1, true},  {0xFE, true},  {0xFF, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(os::IsAnsiLeadByte(c.byte), c.lead) << int{c.byte};
    }
}

}  // namespace
