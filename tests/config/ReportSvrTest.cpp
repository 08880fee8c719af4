/*
 * Tests the choice of a report server by name lookup, against a fake name service that records
 * lookups, starts and cleanups. SelectReportSvr walks the configured servers from their stored
 * position, then the defaults from theirs, and takes the first host that resolves. It writes the
 * positions back into the list, so the order of one choice depends on the choice before it. Other
 * tests cover the same choice through a CDNCfg and the turning of a host into an address, and the
 * last one uses the system's own name service.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/ConfigFixtures.h"
#include "config/ReportSvr.h"
#include "fakes/FakeNameService.h"

namespace {

using fixtures::Defaults;
using Hosts = std::vector<CString>;

// A list as Load leaves it: the configured servers, then the defaults.
CSvrAddrList ListOf(const std::vector<SvrAddr>& configured) {
    CSvrAddrList list;
    for (const SvrAddr& svr : configured) {
        list.m_vecCfgSvr.push_back(svr);
        // Set only when there is a server, so an empty list keeps the initial -1, as after a load.
        list.m_nCfgIndex = 0;
    }
    LoadDefaultSvrs(list);
    return list;
}

// The starting values are ones no lookup gives, so a test can tell whether the outputs were
// written at all.
struct Choice {
    bool found = false;
    CString host = "untouched";
    int32_t port = -7;
};

Choice Select(CSvrAddrList& list, FakeNameService& names) {
    Choice choice;
    choice.found = SelectReportSvr(list, choice.host, choice.port, names);
    return choice;
}

TEST(ReportSvr, WithoutConfiguredServersTheFirstDefaultIsTried) {
    const std::vector<SvrAddr> defaults = Defaults();
    FakeNameService names;
    names.hosts[defaults[0].m_strHost] = {FakeNameService::Addr(192, 0, 2, 1)};
    CSvrAddrList list = ListOf({});
    Choice choice = Select(list, names);
    EXPECT_TRUE(choice.found);
    EXPECT_EQ(choice.host, defaults[0].m_strHost);
    EXPECT_EQ(choice.port, 18811);
    EXPECT_EQ(list.m_nDefIndex, 0);
    EXPECT_EQ(list.m_nCfgIndex, -1);
    EXPECT_EQ(names.lookups, Hosts{defaults[0].m_strHost});
    // A start is paired with one cleanup, and here one try was enough.
    EXPECT_EQ(names.starts, 1);
    EXPECT_EQ(names.cleanups, 1);
}

TEST(ReportSvr, NextChoiceStartsWithTheServerThatResolved) {
    FakeNameService names;
    names.hosts["c"] = {FakeNameService::Addr(192, 0, 2, 3)};
    CSvrAddrList list = ListOf({{"a", 1}, {"b", 2}, {"c", 3}});
    Choice choice = Select(list, names);
    EXPECT_TRUE(choice.found);
    EXPECT_EQ(choice.host, "c");
    EXPECT_EQ(choice.port, 3);
    EXPECT_EQ(list.m_nCfgIndex, 2);
    EXPECT_EQ(names.lookups, (Hosts{"a", "b", "c"}));

    names.lookups.clear();
    // Now only a resolves. The walk starts at position 2 with c, wraps to 0 and finds a, so b is
    // not looked up.
    names.hosts = {{"a", {FakeNameService::Addr(192, 0, 2, 1)}}};
    choice = Select(list, names);
    EXPECT_EQ(choice.host, "a");
    EXPECT_EQ(names.lookups, (Hosts{"c", "a"}));
    EXPECT_EQ(list.m_nCfgIndex, 0);
    EXPECT_EQ(names.starts, names.cleanups);
}

TEST(ReportSvr, DefaultsFollowWhenNoConfiguredServerResolves) {
    const std::vector<SvrAddr> defaults = Defaults();
    FakeNameService names;
    names.hosts[defaults[1].m_strHost] = {FakeNameService::Addr(192, 0, 2, 9)};
    CSvrAddrList list = ListOf({{"a", 1}, {"b", 2}, {"c", 3}});
    Choice choice = Select(list, names);
    EXPECT_TRUE(choice.found);
    EXPECT_EQ(choice.host, defaults[1].m_strHost);
    EXPECT_EQ(choice.port, 18811);
    // A failed walk moves the position too: it stays on c, the last configured entry tried, while
    // the defaults stop on the one that resolved.
    EXPECT_EQ(list.m_nCfgIndex, 2);
    EXPECT_EQ(list.m_nDefIndex, 1);
    EXPECT_EQ(names.lookups, (Hosts{"a", "b", "c", defaults[0].m_strHost, defaults[1].m_strHost}));

    // Both lists start again on the entry each tried last.
    names.lookups.clear();
    // From position 2 of three the order is 2, 0, 1, so c, a, b; then the default that resolved
    // last time comes first and ends the walk.
    Select(list, names);
    EXPECT_EQ(names.lookups, (Hosts{"c", "a", "b", defaults[1].m_strHost}));
}

TEST(ReportSvr, NothingResolvesLeavesTheOutputs) {
    FakeNameService names;
    CSvrAddrList list = ListOf({{"a", 1}});
    Choice choice = Select(list, names);
    EXPECT_FALSE(choice.found);
    EXPECT_EQ(choice.host, "untouched");
    EXPECT_EQ(choice.port, -7);
    // One configured server and every default are looked up once each before the choice gives up.
    EXPECT_EQ(names.lookups.size(), 1 + Defaults().size());
    EXPECT_EQ(list.m_nCfgIndex, 0);
    EXPECT_EQ(list.m_nDefIndex, static_cast<int32_t>(Defaults().size()) - 1);
}

TEST(ReportSvr, ResolvingEntryWinsEvenWithPortZeroOrAsADottedQuad) {
    FakeNameService names;
    names.hosts["b"] = {FakeNameService::Addr(192, 0, 2, 2)};
    // Port 0 is what a server written without a port carries. It is handed to the caller as it is
    // and doesn't make the entry count as unusable.
    CSvrAddrList list = ListOf({{"a", 5}, {"b", 0}});
    Choice choice = Select(list, names);
    EXPECT_EQ(choice.host, "b");
    EXPECT_EQ(choice.port, 0);

    list = ListOf({{"a", 5}, {"10.0.0.1", 80}});
    choice = Select(list, names);
    EXPECT_EQ(choice.host, "10.0.0.1");
    EXPECT_EQ(choice.port, 80);
}

TEST(ReportSvr, SocketLibraryThatWillNotStartEndsTheChoice) {
    FakeNameService names;
    // The first start fails. Although b would resolve, the choice ends there instead of moving on
    // to the next entry.
    names.failingStart = 1;
    names.hosts["b"] = {FakeNameService::Addr(192, 0, 2, 2)};
    CSvrAddrList list = ListOf({{"a", 1}, {"b", 2}});
    Choice choice = Select(list, names);
    EXPECT_FALSE(choice.found);
    EXPECT_EQ(choice.host, "untouched");
    EXPECT_TRUE(names.lookups.empty());
    // A start that failed is not ended.
    EXPECT_EQ(names.cleanups, 0);

    // Failing on a later try: the position already names the entry it was for, and no default
    // is tried.
    FakeNameService later;
    // The second start fails. Each try has its own start, so a is looked up and cleaned up after
    // before the start for b fails, which leaves one cleanup and position 1.
    later.failingStart = 2;
    list = ListOf({{"a", 1}, {"b", 2}});
    choice = Select(list, later);
    EXPECT_FALSE(choice.found);
    EXPECT_EQ(later.lookups, Hosts{"a"});
    EXPECT_EQ(list.m_nCfgIndex, 1);
    EXPECT_EQ(list.m_nDefIndex, 0);
    EXPECT_EQ(later.cleanups, 1);
}

TEST(ReportSvr, PositionIsTakenModuloTheListSizeAsUnsigned) {
    struct Case {
        int32_t position;
        Hosts order;
    };
    // -1 is 2^32 - 1 as unsigned: 0 first, and 0 again when the sum wraps to 0.
    for (const Case& c : {Case{4, {"b", "c", "a"}}, Case{-1, {"a", "a", "b"}}}) {
        FakeNameService names;
        CSvrAddrList list = ListOf({{"a", 1}, {"b", 2}, {"c", 3}});
        // Without defaults, the recorded lookups are those of the configured servers alone.
        list.m_vecDefSvr.clear();
        list.m_nCfgIndex = c.position;
        Select(list, names);
        EXPECT_EQ(names.lookups, c.order) << c.position;
    }
}

TEST(ReportSvr, GetReportSvrUsesTheStoredList) {
    FakeNameService names;
    names.hosts["b"] = {FakeNameService::Addr(192, 0, 2, 2)};
    CDNCfg cfg;
    CString host = "untouched";
    int32_t port = -7;
    // A new configuration has no stored list, so the call fails without a lookup; the built-in
    // defaults aren't tried either.
    EXPECT_FALSE(GetReportSvr(cfg, host, port, names));
    EXPECT_EQ(host, "untouched");
    EXPECT_TRUE(names.lookups.empty());

    cfg.m_mapSvrList[kReportSvrKey] = ListOf({{"a", 1}, {"b", 2}});
    EXPECT_TRUE(GetReportSvr(cfg, host, port, names));
    EXPECT_EQ(host, "b");
    EXPECT_EQ(port, 2);
    // The position is written to the list inside the configuration, not to a copy, so the next
    // call starts with b.
    EXPECT_EQ(cfg.m_mapSvrList.at(kReportSvrKey).m_nCfgIndex, 1);
}

TEST(ReportSvr, ResolveHostAddr) {
    FakeNameService names;
    names.hosts["multi"] = {FakeNameService::Addr(192, 0, 2, 7),
                            FakeNameService::Addr(192, 0, 2, 8)};
    EXPECT_EQ(ResolveHostAddr("10.1.2.3", names), FakeNameService::Addr(10, 1, 2, 3));
    // A dotted quad is turned into an address directly, with no lookup. Names are looked up, the
    // first of several addresses is taken, and an unknown name gives kInAddrNone.
    EXPECT_TRUE(names.addrLookups.empty());
    EXPECT_EQ(ResolveHostAddr("multi", names), FakeNameService::Addr(192, 0, 2, 7));
    EXPECT_EQ(ResolveHostAddr("nowhere", names), kInAddrNone);
    EXPECT_EQ(names.addrLookups, (Hosts{"multi", "nowhere"}));
}

// Dotted quads only: the system's resolver reads them without asking the network.
TEST(ReportSvr, SystemNameServiceReadsDottedQuads) {
    INameService& names = SystemNameService();
    // Lookups need a successful start, so a failure ends the test here; the Cleanup at the end
    // pairs with it.
    ASSERT_TRUE(names.Startup());
    EXPECT_TRUE(names.HostResolves("10.1.2.3"));
    EXPECT_EQ(ResolveHostAddr("10.1.2.3"), FakeNameService::Addr(10, 1, 2, 3));
    uint32_t addr = 0;
    EXPECT_TRUE(names.FirstHostAddr("10.1.2.3", addr));
    EXPECT_EQ(addr, FakeNameService::Addr(10, 1, 2, 3));
    EXPECT_EQ(names.InetAddr("report1.orvane.invalid"), kInAddrNone);
    // With three parts the last one fills the remaining 16 bits, so 3 becomes 0.3 and the address
    // is 1.2.0.3. A host name is not looked up by InetAddr and gives kInAddrNone.
    EXPECT_EQ(names.InetAddr("1.2.3"), FakeNameService::Addr(1, 2, 0, 3));
    names.Cleanup();
}

}  // namespace
