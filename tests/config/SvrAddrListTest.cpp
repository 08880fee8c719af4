/*
 * Checks how a server list string becomes the configured servers of a CSvrAddrList and how that
 * list then thins out the built-in defaults. ParseSvrList fills m_vecCfgSvr from the text;
 * LoadDefaultSvrs, called after it, fills m_vecDefSvr without the hosts already configured.
 * RemoveDuplicateDefaults is also run directly, since the outcome depends on the code page it is
 * given. Each list has its own index, which stays at -1 until that list has been set up.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/ConfigFixtures.h"
#include "config/SvrAddrList.h"

namespace {

using fixtures::Defaults;
using fixtures::Upper;

TEST(SvrAddrList, ParseItems) {
    struct Case {
        const char* value;
        std::vector<SvrAddr> servers;
    };
    // The host ends at the first colon and the whole rest must be digits, or the port becomes 0:
    // "a:b:1" leaves "b:1", so host "a" gets port 0. Blanks and signs count as non-digits. Large
    // numbers are not held to the port range (70000 stays), but stop at 2147483647. An empty item
    // is skipped, while ":80" is kept with an empty host.
    const Case cases[] = {
        {"hostA:1;hostB;;hostC:12x;hostD:",
         {{"hostA", 1}, {"hostB", 0}, {"hostC", 0}, {"hostD", 0}}},
        {"1.2.3.4:18811;", {{"1.2.3.4", 18811}}},
        {":80", {{"", 80}}},
        {"a:b:1", {{"a", 0}}},
        {"a:1:", {{"a", 0}}},
        {" h :1", {{" h ", 1}}},
        {"h: 1", {{"h", 0}}},
        {"h:1 ", {{"h", 0}}},
        {"h:-1", {{"h", 0}}},
        {"h:+1", {{"h", 0}}},
        {"h:70000", {{"h", 70000}}},
        {"h:99999999999", {{"h", 2147483647}}},
        {"same:1;same:2", {{"same", 1}, {"same", 2}}},
    };
    for (const Case& c : cases) {
        CSvrAddrList list;
        ParseSvrList(list, c.value);
        EXPECT_EQ(list.m_vecCfgSvr, c.servers) << c.value;
        EXPECT_EQ(list.m_nCfgIndex, 0) << c.value;
        EXPECT_EQ(list.m_nDefIndex, 0) << c.value;
    }
}

TEST(SvrAddrList, ValuesWithoutItemsLeaveTheConfiguredListUnset) {
    CSvrAddrList list;
    ParseSvrList(list, "");
    EXPECT_TRUE(list.m_vecCfgSvr.empty());
    EXPECT_EQ(list.m_nCfgIndex, -1);
    EXPECT_EQ(list.m_nDefIndex, -1);

    // The same list is used again, so separators alone must not move the index off -1 either.
    ParseSvrList(list, ";;;");
    EXPECT_TRUE(list.m_vecCfgSvr.empty());
    EXPECT_EQ(list.m_nCfgIndex, -1);

    LoadDefaultSvrs(list);
    EXPECT_EQ(list.m_vecDefSvr, Defaults());
    EXPECT_EQ(list.m_nDefIndex, 0);
}

TEST(SvrAddrList, ConfiguredHostsReplaceTheirDefaults) {
    const std::vector<SvrAddr> defaults = Defaults();
    ASSERT_EQ(defaults.size(), 2u);
    ASSERT_EQ(defaults[0].m_nPort, 18811);
    ASSERT_EQ(defaults[1].m_nPort, 18811);
    const std::string first = defaults[0].m_strHost;
    const std::string second = defaults[1].m_strHost;
    struct Case {
        std::string value;
        std::vector<SvrAddr> remaining;
    };
    // Hosts are compared whole and without regard to case, and the port plays no part: the
    // upper-case first host with port 7 still removes the default on 18811, while the first host
    // plus "x" removes nothing. With both defaults gone the index is still 0.
    const Case cases[] = {
        {"other:1", defaults},   {Upper(first) + ":7", {defaults[1]}},
        {second, {defaults[0]}}, {"x;" + second + ":1;" + first + ":2", {}},
        {first + "x", defaults},
    };
    for (const Case& c : cases) {
        CSvrAddrList list;
        ParseSvrList(list, c.value);
        LoadDefaultSvrs(list);
        EXPECT_EQ(list.m_vecDefSvr, c.remaining) << c.value;
        EXPECT_EQ(list.m_nDefIndex, 0) << c.value;
    }

    // The configured entry keeps its own port and comes first.
    CSvrAddrList list;
    ParseSvrList(list, Upper(first) + ":7");
    LoadDefaultSvrs(list);
    EXPECT_EQ(list.m_vecCfgSvr, (std::vector<SvrAddr>{{Upper(first), 7}}));
}

TEST(SvrAddrList, DuplicateRemovalFoldsOnlySingleByteLetters) {
    CSvrAddrList list;
    // The literal is split after \x81 because a hex escape takes in every hex digit that follows,
    // and "A" is one.
    list.m_vecCfgSvr = {{"x", 1},
                        {"\x81"
                         "A.example",
                         2}};
    const std::vector<SvrAddr> defaults = {{"X", 1},
                                           {"y", 2},
                                           {"x", 3},
                                           {"\x81"
                                            "a.example",
                                            4},
                                           {"\x81"
                                            "A.EXAMPLE",
                                            5}};

    list.m_vecDefSvr = defaults;
    RemoveDuplicateDefaults(list, CCodePage::Dbcs936());
    // In code page 936 "\x81" "A" is one character, which has no letter case.
    EXPECT_EQ(list.m_vecDefSvr, (std::vector<SvrAddr>{{"y", 2},
                                                      {"\x81"
                                                       "a.example",
                                                       4}}));
    EXPECT_EQ(list.m_nDefIndex, 0);

    // Removal edits the vector in place, so the second code page needs the full list again.
    list.m_vecDefSvr = defaults;
    // With single bytes, "\x81" stands alone and the "A" after it folds like any letter, so both
    // of those hosts now match and only "y" is left.
    RemoveDuplicateDefaults(list, CCodePage::SingleByte());
    EXPECT_EQ(list.m_vecDefSvr, (std::vector<SvrAddr>{{"y", 2}}));
}

}  // namespace
