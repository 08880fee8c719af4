#include <gtest/gtest.h>

#include "os/ProcText.h"

namespace {

TEST(ProcText, ExeNameIsTheLinksLastComponent) {
    struct Case {
        const char* target;
        const char* name;
    };
    for (const Case& c : {Case{"/usr/bin/sleep", "sleep"},
                          Case{"/opt/games/A Very Long Game Name.exe", "A Very Long Game Name.exe"},
                          Case{"/tmp/Foo.exe (deleted)", "Foo.exe"}, Case{"/tmp/ (deleted)", ""},
                          Case{"plain", "plain"}}) {
        EXPECT_EQ(os::ExeNameFromLink(c.target), c.name) << c.target;
    }
}

TEST(ProcText, StatusNameIsUnescaped) {
    EXPECT_EQ(os::NameFromStatus("Name:\tkworker/0:1\nUmask:\t0022\n"), "kworker/0:1");
    EXPECT_EQ(os::NameFromStatus("Name:\ta\\\\b\\nc\nState:\tS\n"), "a\\b\nc");
    EXPECT_EQ(os::NameFromStatus("State:\tS\n"), "");
    EXPECT_EQ(os::NameFromStatus(""), "");
}

}  // namespace
