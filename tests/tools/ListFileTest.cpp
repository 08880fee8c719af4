#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "TempDir.h"
#include "common/ToolError.h"
#include "lists/ListFile.h"
#include "lists/ListStamp.h"
#include "protocol/StampText.h"

namespace {

// Ids(3) gives 100000,100001,100002: distinct numbers, without brackets, to go inside a pkgIds
// array.
std::string Ids(int count) {
    std::string ids;
    for (int i = 0; i < count; ++i) {
        if (i > 0) {
            ids += ',';
        }
        ids += std::to_string(100000 + i);
    }
    return ids;
}

// A bare member with no braces or comma, so that the cases can join it to others. The fields left
// out, such as the minute, are allowed to be missing.
const std::string kStamp = R"("stamp": {"year": 2026, "month": 12, "day": 17, "hour": 9})";

// The rules of a list file, as the report server and orvane-tool both apply them.
TEST(ListFileTest, Rules) {
    std::string sixteenBig;
    for (int i = 0; i < 16; ++i) {
        sixteenBig += std::string(i ? "," : "") + R"({"pkgIds": [)" + Ids(200) + "]}";
    }
    struct Case {
        const char* what;
        std::string text;
        const char* error;    // the start of the first error; empty when none
        const char* warning;  // the start of the first warning; empty when none
    };
    const Case cases[] = {
        {"no cmd is a list", "{" + kStamp + "}", "", ""},
        {"cmd 16", R"({"cmd": 16, )" + kStamp + "}", "", ""},
        {"a request is not a list", R"({"cmd": 15, "barId": 1})",
         "\"cmd\" is 15, not 16: the file is not an effect-menu list", ""},
        {"16 entries of 200 ids", R"({"entries": [)" + sixteenBig + "], " + kStamp + "}",
         "the list encodes to 13348 bytes, more than the 8192 an agent receives", ""},
        {"17 entries", R"({"count": 17})", "packet.count", ""},
        {"zero stamp, served with a warning", "{}", "", "the stamp is zero: no PC takes"},
        {"month 13", R"({"stamp": {"year": 2026, "month": 13, "day": 1}})",
         "the stamp 2026-13-01 00:00:00.000 is not a valid date and time", ""},
        {"day 40", R"({"stamp": {"year": 2026, "month": 12, "day": 40}})", "the stamp 2026-12-40",
         ""},
        {"year 1600", R"({"stamp": {"year": 1600, "month": 12, "day": 1}})", "the stamp 1600-12",
         ""},
        {"31 February", R"({"stamp": {"year": 2026, "month": 2, "day": 31}})",
         "the stamp 2026-02-31 00:00:00.000 is not a valid date and time", ""},
        {"29 February of a common year", R"({"stamp": {"year": 2100, "month": 2, "day": 29}})",
         "the stamp 2100-02-29", ""},
        {"29 February of a leap year", R"({"stamp": {"year": 2028, "month": 2, "day": 29}})", "",
         ""},
        {"31 April", R"({"stamp": {"year": 2026, "month": 4, "day": 31}})", "the stamp 2026-04-31",
         ""},
        {"nested a million deep", std::string(1 << 20, '['),
         "not valid JSON at line 1, column 65: nested more than 64 deep", ""},
        {"brackets in a string do not nest: the next rule speaks",
         R"({"note": ")" + std::string(100, '[') + "\", " + kStamp + "}",
         "packet: unknown field \"note\"", ""},
        {"bad JSON at line 2", "{\n  \"stamp\": ,\n}",
         "not valid JSON at line 2, column 12: syntax error while parsing value", ""},
        {"not an object", "[1]", "expected a JSON object", ""},
    };
    for (const Case& c : cases) {
        ListFile list = CheckListText(c.text);
        if (*c.error == '\0') {
            EXPECT_TRUE(list.Good())
                << c.what << ": " << (list.errors.empty() ? "" : list.errors[0]);
            EXPECT_FALSE(list.answer.empty()) << c.what;
        } else {
            ASSERT_FALSE(list.Good()) << c.what;
            EXPECT_EQ(list.errors[0].rfind(c.error, 0), 0u) << c.what << ": " << list.errors[0];
            EXPECT_TRUE(list.answer.empty()) << c.what;
            EXPECT_EQ(list.errors[0].find("[json.exception"), std::string::npos) << c.what;
        }
        if (*c.warning != '\0') {
            ASSERT_FALSE(list.warnings.empty()) << c.what;
            EXPECT_EQ(list.warnings[0].rfind(c.warning, 0), 0u) << c.what;
        } else {
            EXPECT_TRUE(list.warnings.empty()) << c.what;
        }
    }
}

// Leaves wDayOfWeek at its default, so a caller that compares whole stamps must set it first.
Stamp S(uint16_t y, uint16_t mo, uint16_t d, uint16_t h, uint16_t mi, uint16_t s, uint16_t ms) {
    Stamp stamp;
    stamp.wYear = y;
    stamp.wMonth = mo;
    stamp.wDay = d;
    stamp.wHour = h;
    stamp.wMinute = mi;
    stamp.wSecond = s;
    stamp.wMilliseconds = ms;
    return stamp;
}

// The clock wins when it is later than the stamp held. Otherwise the result is the first valid
// moment after the held one, even if that is no real date: 30 February 2028 gives 1 March, and
// hour 24 on 1 January gives midnight on 2 January.
TEST(ListFileTest, TheNextStampIsValidAndStrictlyLater) {
    using namespace std::chrono;
    // 2026-12-18 06:30:15.250 UTC, a Friday.
    sys_time<milliseconds> now =
        sys_days(year(2026) / 12 / 18) + hours(6) + minutes(30) + seconds(15) + milliseconds(250);
    Stamp nowStamp = S(2026, 12, 18, 6, 30, 15, 250);
    // Days count from Sunday = 0, so Friday is 5.
    nowStamp.wDayOfWeek = 5;
    EXPECT_EQ(StampAt(now), nowStamp);
    // The first two cases take the clock. The third holds exactly the clock's time, which is not
    // strictly later, so it gains a millisecond: .250 becomes .251.
    const std::pair<Stamp, Stamp> cases[] = {
        {Stamp{}, nowStamp},
        {S(2026, 12, 18, 6, 30, 15, 249), nowStamp},
        {nowStamp, S(2026, 12, 18, 6, 30, 15, 251)},
        {S(2026, 12, 31, 23, 59, 59, 999), S(2027, 1, 1, 0, 0, 0, 0)},
        {S(2026, 13, 40, 0, 0, 0, 0), S(2027, 1, 1, 0, 0, 0, 0)},
        {S(2027, 2, 28, 23, 59, 59, 999), S(2027, 3, 1, 0, 0, 0, 0)},
        {S(2028, 2, 30, 5, 0, 0, 0), S(2028, 3, 1, 0, 0, 0, 0)},
        {S(2027, 0, 0, 0, 0, 0, 0), S(2027, 1, 1, 0, 0, 0, 0)},
        {S(2027, 1, 1, 24, 0, 0, 0), S(2027, 1, 2, 0, 0, 0, 0)},
    };
    for (const auto& [held, expected] : cases) {
        Stamp next = NextStamp(held, now);
        Stamp want = expected;
        // The weekday is copied from the result so that the table can leave it out; it is checked
        // once after the loop.
        want.wDayOfWeek = next.wDayOfWeek;
        EXPECT_EQ(next, want) << StampText(held) << " gave " << StampText(next);
        EXPECT_TRUE(StampInRange(next)) << StampText(held);
    }
    // The result is 2027-01-01 00:00:00.001, a Friday.
    EXPECT_EQ(NextStamp(S(2027, 1, 1, 0, 0, 0, 0), now).wDayOfWeek, 5);
    // 30827 is the last year of a SYSTEMTIME, so after its last millisecond no valid stamp is left
    // and the call has to throw.
    EXPECT_THROW(NextStamp(S(30827, 12, 31, 23, 59, 59, 999), now), ToolError);
    EXPECT_THROW(NextStamp(S(40000, 1, 1, 0, 0, 0, 0), now), ToolError);
}

TEST(ListFileTest, StampingRewritesOnlyTheStampAndReplacesTheFileInOneStep) {
    TempDir dir;
    const std::string path = dir.File("1001.json");
    const std::string text = R"({"cmd": 16, "minRunSeconds": 300, "entries": [{"pkgIds": [7]}]})";
    dir.Write("1001.json", std::vector<uint8_t>(text.begin(), text.end()));
    // The replacement is a new file, so this mode survives only if it is copied over.
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    struct stat before {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);

    Stamp given;
    auto now = std::chrono::system_clock::now();
    std::string stamped = RestampListText(text, now, given);
    ReplaceFileAtomically(path, stamped);
    // The text had no stamp to be later than, so the clock's time is used as it is.
    EXPECT_EQ(given, StampAt(now));

    std::ifstream in(path);
    std::stringstream read;
    read << in.rdbuf();
    // Judged from what is on disk, not from the string in memory, so the write is covered too.
    ListFile list = CheckListText(read.str());
    ASSERT_TRUE(list.Good());
    EXPECT_EQ(list.stamp, given);
    EXPECT_EQ(Json::parse(read.str())["minRunSeconds"], 300);
    // The order of the fields is kept, the stamp goes last when it was not there.
    EXPECT_LT(read.str().find("\"cmd\""), read.str().find("\"minRunSeconds\""));
    struct stat after {};
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino);  // a new file renamed into place
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    int files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.File(""))) {
        ++files;
    }
    EXPECT_EQ(files, 1);  // no temporary file left

    // A list that breaks a rule is refused and its file left alone.
    const std::string big = R"({"entries": [{"pkgIds": [)" + Ids(2100) + "]}]}";
    // 12 + 24 + 32 + 2100 * 4 = 8468 bytes, over the 8192 limit with a single entry.
    EXPECT_THROW(RestampListText(big, now, given), ToolError);
    // A misspelt field name is refused as well, rather than dropped or carried along.
    EXPECT_THROW(RestampListText("{\"minRunSecs\": 1}", now, given), ToolError);
}

}  // namespace

TEST(ListFileTest, AStampMoreThanADayAheadIsNotFollowedUnlessToNow) {
    using namespace std::chrono;
    sys_time<milliseconds> now = sys_days(year(2026) / 12 / 18) + hours(6);
    auto list = [](int year, int day) {
        return R"({"minRunSeconds": 1, "stamp": {"year": )" + std::to_string(year) +
               R"(, "month": 12, "day": )" + std::to_string(day) + "}}";
    };
    Stamp given;
    // A day ahead is followed; more is a mistake unless the clock is asked for.
    RestampListText(list(2026, 19), now, given);
    EXPECT_EQ(given.wDay, 19);
    EXPECT_THROW(RestampListText(list(2099, 18), now, given), ToolError);
    RestampListText(list(2099, 18), now, given, true);
    EXPECT_EQ(given, StampAt(now));
}
