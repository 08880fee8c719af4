#include <gtest/gtest.h>

#include "common/ToolError.h"
#include "orvane-reportsvr/CafeNames.h"
#include "orvane-reportsvr/FleetJson.h"
#include "orvane-reportsvr/FleetMetrics.h"
#include "orvane-reportsvr/FleetPage.h"
#include "orvane-reportsvr/FleetTable.h"

namespace {

Stamp At(uint16_t day, uint16_t hour = 0) {
    Stamp s;
    s.wYear = 2026;
    s.wMonth = 12;
    s.wDay = day;
    s.wHour = hour;
    return s;
}

constexpr int64_t kT0 = 1'800'000'000;
constexpr uint32_t kCafe = 1001;

FleetTable::Settings Small(size_t slots = 100) {
    FleetTable::Settings s;
    s.silentSeconds = 100;
    s.dropSeconds = 1000;
    s.slots = slots;
    return s;
}

FleetTable::State StateOf(FleetTable& table, uint32_t barId, uint32_t address, int64_t now) {
    auto cafe = table.ReadCafe(barId, now);
    for (const FleetTable::Pc& pc : cafe.value().second) {
        if (pc.address == address) {
            return pc.state;
        }
    }
    ADD_FAILURE() << "no PC " << address;
    return FleetTable::kStateCount;
}

TEST(FleetTableTest, StateIsTheHeldStampAgainstThePublishedOneUnlessSilent) {
    struct Case {
        const char* what;
        Stamp held;
        std::optional<Stamp> published;
        int64_t age;
        FleetTable::State state;
    };
    const Case cases[] = {
        {"equal", At(18), At(18), 0, FleetTable::kCurrent},
        {"a millisecond apart", At(18),
         [] {
             Stamp s = At(18);
             s.wMilliseconds = 1;
             return s;
         }(),
         0, FleetTable::kBehind},
        {"earlier", At(17), At(18), 0, FleetTable::kBehind},
        {"no list held", Stamp{}, At(18), 0, FleetTable::kBehind},
        {"later", At(19), At(18), 0, FleetTable::kAhead},
        {"later by years",
         [] {
             Stamp s = At(18);
             s.wYear = 2099;
             return s;
         }(),
         At(18), 0, FleetTable::kAhead},
        {"no list published", At(18), std::nullopt, 0, FleetTable::kUnknown},
        {"at the end of the window", At(18), At(18), 100, FleetTable::kCurrent},
        {"past the window, even ahead", At(19), At(18), 101, FleetTable::kSilent},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FleetTable table(Small());
        table.Seen(7, kCafe, c.held, c.published, kT0);
        EXPECT_EQ(StateOf(table, kCafe, 7, kT0 + c.age), c.state);
        FleetTable::View view = table.Read(kT0 + c.age);
        ASSERT_EQ(view.cafes.size(), 1u);
        EXPECT_EQ(view.cafes[0].counts[c.state], 1u);
        EXPECT_EQ(view.cafes[0].onPublished, c.published && c.held == *c.published ? 1u : 0u);
    }
}

TEST(FleetTableTest, APcIsItsAddressAndKeepsItsFirstSeen) {
    FleetTable table(Small());
    table.Seen(7, kCafe, At(17), At(18), kT0);
    table.Seen(7, kCafe, At(18), At(18), kT0 + 50);
    auto cafe = table.ReadCafe(kCafe, kT0 + 50).value();
    ASSERT_EQ(cafe.second.size(), 1u);
    EXPECT_EQ(cafe.second[0].firstSeen, kT0);
    EXPECT_EQ(cafe.second[0].lastSeen, kT0 + 50);
    EXPECT_EQ(cafe.second[0].state, FleetTable::kCurrent);
    // The address asks for another café: it counts there only.
    table.Seen(7, 2002, At(18), At(18), kT0 + 60);
    EXPECT_FALSE(table.ReadCafe(kCafe, kT0 + 60));
    EXPECT_EQ(table.Read(kT0 + 60).pcs, 1u);
}

TEST(FleetTableTest, AFullTablePushesOutThePcSeenLongestAgo) {
    FleetTable table(Small(3));
    for (uint32_t address : {1u, 2u, 3u}) {
        table.Seen(address, kCafe, At(18), At(18), kT0 + address);
    }
    table.Seen(1, kCafe, At(18), At(18), kT0 + 10);  // 2 is now the oldest
    table.Seen(4, 2002, At(18), At(18), kT0 + 11);
    table.Seen(5, 2002, At(18), At(18), kT0 + 12);  // then 3
    FleetTable::View view = table.Read(kT0 + 12);
    EXPECT_EQ(view.pcs, 3u);
    EXPECT_EQ(view.evicted, 2u);
    std::vector<uint32_t> left;
    for (uint32_t barId : {kCafe, 2002u}) {
        auto cafe = table.ReadCafe(barId, kT0 + 12);
        ASSERT_TRUE(cafe);
        for (const FleetTable::Pc& pc : cafe->second) {
            left.push_back(pc.address);
        }
    }
    EXPECT_EQ(left, (std::vector<uint32_t>{1, 4, 5}));
}

TEST(FleetTableTest, SilentAfterTheWindowAndForgottenAfterTheDropTime) {
    FleetTable table(Small());
    table.Seen(1, kCafe, At(18), At(18), kT0);
    table.Seen(2, kCafe, At(18), At(18), kT0 + 500);
    FleetTable::View view = table.Read(kT0 + 550);
    EXPECT_EQ(view.cafes.at(0).counts[FleetTable::kSilent], 1u);
    EXPECT_EQ(view.cafes.at(0).counts[FleetTable::kCurrent], 1u);
    view = table.Read(kT0 + 1001);
    EXPECT_EQ(view.pcs, 1u);
    EXPECT_EQ(view.evicted, 0u);
    EXPECT_EQ(view.cafes.at(0).counts[FleetTable::kSilent], 1u);
    EXPECT_FALSE(table.ReadCafe(kCafe, kT0 + 1501));
    EXPECT_TRUE(table.Read(kT0 + 1501).cafes.empty());
    // A PC forgotten and seen again is a new one.
    table.Seen(1, kCafe, At(18), At(18), kT0 + 1600);
    EXPECT_EQ(table.ReadCafe(kCafe, kT0 + 1600).value().second.at(0).firstSeen, kT0 + 1600);
}

TEST(FleetTableTest, ANewlyPublishedListMovesTheCountsAtOnce) {
    FleetTable table(Small());
    table.Seen(1, kCafe, At(18), At(18), kT0);
    table.Seen(2, kCafe, At(18), At(18), kT0);
    table.Seen(3, 2002, At(18), At(18), kT0);
    table.Publish(kCafe, At(19));
    table.Publish(9999, At(19));  // no PC of it: nothing to count
    FleetTable::View view = table.Read(kT0 + 1);
    ASSERT_EQ(view.cafes.size(), 2u);
    EXPECT_EQ(view.cafes[0].counts[FleetTable::kBehind], 2u);
    EXPECT_EQ(view.cafes[0].onPublished, 0u);
    EXPECT_EQ(view.cafes[1].counts[FleetTable::kCurrent], 1u);
    // One PC takes it; the list's file goes away.
    table.Seen(1, kCafe, At(19), At(19), kT0 + 2);
    EXPECT_EQ(StateOf(table, kCafe, 1, kT0 + 2), FleetTable::kCurrent);
    table.Publish(kCafe, std::nullopt);
    EXPECT_EQ(table.Read(kT0 + 3).cafes[0].counts[FleetTable::kUnknown], 2u);
}

TEST(FleetTableTest, CafesNeedingAttentionComeFirst) {
    auto cafe = [](uint32_t id, uint32_t behind, uint32_t ahead, uint32_t silent) {
        FleetTable::Cafe c;
        c.barId = id;
        c.counts[FleetTable::kBehind] = behind;
        c.counts[FleetTable::kAhead] = ahead;
        c.counts[FleetTable::kSilent] = silent;
        return c;
    };
    std::vector<FleetTable::Cafe> cafes = {cafe(1, 0, 0, 0), cafe(2, 1, 0, 9), cafe(3, 5, 0, 0),
                                           cafe(4, 0, 1, 0), cafe(5, 1, 0, 2), cafe(6, 0, 0, 3)};
    SortByAttention(cafes);
    std::vector<uint32_t> order;
    for (const auto& c : cafes) {
        order.push_back(c.barId);
    }
    EXPECT_EQ(order, (std::vector<uint32_t>{4, 3, 2, 5, 6, 1}));
}

TEST(FleetTableTest, ViewsCarryTheStampsAndEscapeWhatCameFromOutside) {
    FleetTable table(Small());
    table.Seen(0x0A000102, kCafe, At(17), At(18, 12), kT0);
    table.SetNames({{kCafe, "<script>alert(1)</script> & Co"}});
    FleetTable::View view = table.Read(kT0);

    Json fleet = FleetJson(view, 100);
    EXPECT_EQ(fleet["cafes"][0]["stamp"]["hour"], 12);
    EXPECT_EQ(fleet["cafes"][0]["states"]["behind"], 1);
    auto cafe = table.ReadCafe(kCafe, kT0).value();
    Json pcs = CafePcsJson(cafe.first, cafe.second);
    EXPECT_EQ(pcs["pcList"][0]["address"], "10.0.1.2");
    EXPECT_EQ(pcs["pcList"][0]["stamp"]["day"], 17);
    EXPECT_EQ(pcs["pcList"][0]["state"], "behind");

    std::string metrics = FleetPrometheus(view);
    EXPECT_NE(metrics.find("orvane_reportsvr_pcs{bar_id=\"1001\",state=\"behind\"} 1\n"),
              std::string::npos);
    EXPECT_NE(metrics.find("orvane_reportsvr_pcs{bar_id=\"1001\",state=\"ahead\"} 0\n"),
              std::string::npos);
    // 2026-12-18 12:00 UTC.
    EXPECT_NE(metrics.find("orvane_reportsvr_published_stamp_seconds{bar_id=\"1001\"} "
                           "1797595200.000\n"),
              std::string::npos);

    for (const std::string& html :
         {FleetPageHtml(view, kT0), CafePageHtml(cafe.first, cafe.second, kT0)}) {
        EXPECT_EQ(html.find("<script>"), std::string::npos);
        EXPECT_NE(html.find("&lt;script&gt;alert(1)&lt;/script&gt; &amp; Co"), std::string::npos);
    }
}

}  // namespace

namespace {

TEST(CafeNamesTest, AnObjectOfBarIdToNameAndNothingElse) {
    EXPECT_EQ(CafeNames::Parse(R"({"1001": "Café <Nord>", "4294967295": ""})"),
              (CafeNames::Names{{1001, "Café <Nord>"}, {4294967295u, ""}}));
    for (const char* bad : {R"(["1001"])", R"({"01001": "x"})", R"({"4294967296": "x"})",
                            R"({"cafe": "x"})", R"({"1001": 7})", "{", ""}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(CafeNames::Parse(bad), ToolError);
    }
    EXPECT_THROW(CafeNames::Parse("{\"1\": \"" + std::string(201, 'x') + "\"}"), ToolError);
}

}  // namespace
