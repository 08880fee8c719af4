#include <gtest/gtest.h>

#include <string>

#include "os/posix/ProcText.h"

namespace {

TEST(ProcText, ExeNameIsTheLinksLastComponent) {
    struct Case {
        const char* target;
        const char* name;
    };
    // The kernel appends " (deleted)" once the file is gone. Without it "/tmp/ (deleted)" is
    // "/tmp/", whose last component is empty.
    for (const Case& c : {Case{"/usr/bin/sleep", "sleep"},
                          Case{"/opt/games/A Very Long Game Name.exe", "A Very Long Game Name.exe"},
                          Case{"/tmp/Foo.exe (deleted)", "Foo.exe"}, Case{"/tmp/ (deleted)", ""},
                          Case{"plain", "plain"}}) {
        EXPECT_EQ(os::ExeNameFromLink(c.target), c.name) << c.target;
    }
}

TEST(ProcText, StatusNameIsUnescaped) {
    EXPECT_EQ(os::NameFromStatus("Name:\tkworker/0:1\nUmask:\t0022\n"), "kworker/0:1");
    // Status text escapes a backslash and a line feed, so the expected name holds one backslash
    // and a real line feed.
    EXPECT_EQ(os::NameFromStatus("Name:\ta\\\\b\\nc\nState:\tS\n"), "a\\b\nc");
    EXPECT_EQ(os::NameFromStatus("State:\tS\n"), "");
    EXPECT_EQ(os::NameFromStatus(""), "");
}

TEST(ProcText, EndedProcessesAreSeenInTheirState) {
    EXPECT_TRUE(os::EndedInStatus("Name:\tLumora.exe\nUmask:\t0022\nState:\tZ (zombie)\n"));
    EXPECT_TRUE(os::EndedInStatus("Name:\tx\nState:\tX (dead)\n"));
    EXPECT_FALSE(os::EndedInStatus("Name:\tx\nState:\tS (sleeping)\n"));
    // The letter counts only on the State line, not in a name.
    EXPECT_FALSE(os::EndedInStatus("Name:\tZ\n"));
}

TEST(ProcText, WineProgramsAreNamedByTheirFirstArgument) {
    using namespace std::string_literals;
    EXPECT_TRUE(os::IsWineLoader("wine64-preloader"));
    EXPECT_TRUE(os::IsWineLoader("wine"));
    EXPECT_FALSE(os::IsWineLoader("winecfg"));
    struct Case {
        std::string cmdline;
        const char* name;
    };
    // The s suffix keeps the NULs that end each argument; without it the first text would stop
    // before "-windowed". Both kinds of slash separate components.
    for (const Case& c :
         {Case{"C:\\Games\\Foo.exe\0-windowed\0"s, "Foo.exe"},
          Case{"Z:\\home\\u/games/Bar.exe\0"s, "Bar.exe"}, Case{"/opt/proton/Baz.exe"s, "Baz.exe"},
          Case{"Plain.exe\0"s, "Plain.exe"}, Case{""s, ""}}) {
        EXPECT_EQ(os::WineProgramName(c.cmdline), c.name);
    }
}

}  // namespace
