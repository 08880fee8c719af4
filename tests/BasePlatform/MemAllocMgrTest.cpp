/*
 * Tests the allocator's failure texts, its trace output and its size limit. A capture object
 * redirects trace lines into a shared list for the length of one test, and failures are forced
 * either by the failure scope or by asking for too much. The tests check both the null result and
 * the number of lines traced, since a failure should be reported once.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BasePlatform/MemAllocMgr.h"
#include "BasePlatform/Trace.h"
#include "TestBytes.h"

namespace {

// Kept at file level because the sink is a plain function and has no object to store lines in.
std::vector<std::string> g_lines;
void Capture(const char* line) {
    g_lines.emplace_back(line);
}

struct TraceCapture {
    TraceCapture() {
        // Lines left by an earlier test would upset the counts, so they go before the sink is set.
        g_lines.clear();
        CTrace::SetSink(Capture);
    }
    ~TraceCapture() { CTrace::SetSink(nullptr); }
};

TEST(MemAllocMgr, DiagnosticTexts) {
    char text[CMemAllocMgr::kDiagnosticBufferSize];
    // The last argument chooses between "Alloc Arr" and "Alloc" in the text.
    CMemAllocMgr::FormatFailure(
        text, {"BasePlatform\\Packet", 42, "CPktStreamData::CPktStreamData"}, true);
    EXPECT_STREQ(text,
                 "CMemAllocMgr Alloc Arr Memory Failed, File=BasePlatform\\Packet,Line=42,"
                 "Fun=CPktStreamData::CPktStreamData");
    // The fourth value of the site replaces the %s in the function name, so one pattern can serve
    // many classes.
    CMemAllocMgr::FormatFailure(
        text,
        {"BasePlatform\\SingletonHandler", 34,
         "CSingletonHandler<class %s,class CCriticalSection>::Instance", "COrvaneDetect"},
        false);
    EXPECT_STREQ(text,
                 "CMemAllocMgr Alloc Memory Failed, File=BasePlatform\\SingletonHandler,Line=34,"
                 "Fun=CSingletonHandler<class COrvaneDetect,class CCriticalSection>::Instance");
    // The buffer holds 2048 bytes with the terminating zero, and the text is cut to fit.
    std::string longName(4000, 'x');
    CMemAllocMgr::FormatFailure(text, {longName.c_str(), 1, "f"}, false);
    // The 4000-character name alone exceeds the buffer, which leaves 2048 - 1 = 2047 characters of
    // text.
    EXPECT_EQ(std::string(text).size(), CMemAllocMgr::kDiagnosticBufferSize - 1);
}

TEST(MemAllocMgr, FailedAllocationYieldsNullAndTraces) {
    TraceCapture capture;
    {
        // The inner block ends the failure scope before the captured lines are examined.
        AllocFailureScope fail(1);
        EXPECT_EQ(CMemAllocMgr::AllocArr<char>(
                      10, {"BasePlatform\\VarLengthField", 460, "TVarLengthField<char,0,1>::Read"}),
                  nullptr);
    }
    ASSERT_EQ(g_lines.size(), 1u);
    EXPECT_EQ(g_lines[0],
              "[OrvaneDetect] CMemAllocMgr Alloc Arr Memory Failed, "
              "File=BasePlatform\\VarLengthField,Line=460,Fun=TVarLengthField<char,0,1>::Read");
}

TEST(MemAllocMgr, SizesBeyondThirtyTwoBitsFailOnEveryBuild) {
    TraceCapture capture;
    // The element count fits in 32 bits but the byte size does not: 0x40000000 * 4 = 0x100000000.
    // The next call passes the limit by its count alone.
    EXPECT_EQ(CMemAllocMgr::AllocArr<uint32_t>(0x40000000ull, {"f", 1, "g"}), nullptr);
    EXPECT_EQ(CMemAllocMgr::AllocArr<char>(0x100000000ull, {"f", 1, "g"}), nullptr);
    EXPECT_EQ(g_lines.size(), 2u);
    // This null looks the same to the caller as a failure; the unchanged line count is what tells
    // them apart.
    EXPECT_EQ(CMemAllocMgr::AllocArr<char>(0, {"f", 1, "g"}), nullptr);
    EXPECT_EQ(g_lines.size(), 2u);  // count 0 yields nothing and is no failure
}

}  // namespace
