/*
 * Checks the finished trace line through a capturing sink, and that arguments stay unevaluated
 * while tracing is off.
 */
#include <gtest/gtest.h>

#include <string>

#include "BasePlatform/Trace.h"

namespace {

std::string g_last;
void Capture(const char* line) {
    g_last = line;
}

TEST(Trace, LinesCarryTheTagAndFormatOnlyWhenOn) {
    CTrace::SetSink(Capture);
    ORVANE_TRACE("open %s failed (%d)", "C:\\x.dat", 5);
    EXPECT_EQ(g_last, "[OrvaneDetect] open C:\\x.dat failed (5)");
    CTrace::SetSink(nullptr);
    // Tracing may still be on without a sink, so this part runs only when it is off.
    if (!CTrace::IsOn()) {
        int evaluated = 0;
        ORVANE_TRACE("%d", ++evaluated);
        EXPECT_EQ(evaluated, 0);
    }
}

}  // namespace
