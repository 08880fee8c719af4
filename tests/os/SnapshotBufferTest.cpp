#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "BasePlatform/Trace.h"
#include "os/win32/SnapshotBuffer.h"

namespace {

using os::QueryStatus;

// The system's answers, one per query, the last one repeated; and the sizes it was asked with.
struct FakeSystem {
    std::vector<QueryStatus> answers;
    std::vector<uint32_t> sizes;

    static QueryStatus Query(void* context, void* buffer, uint32_t size) {
        auto* self = static_cast<FakeSystem*>(context);
        EXPECT_NE(buffer, nullptr);
        self->sizes.push_back(size);
        size_t n = self->sizes.size();
        // The size is logged first, so n counts from 1: with two answers, query 1 reads index 0
        // and queries 2, 3 and later read index 1. The list must hold at least one answer, or the
        // index would wrap below zero.
        return self->answers[std::min(n, self->answers.size()) - 1];
    }
};

// Memory that is never touched: blocks are fake addresses, so that 10,000 growths cost nothing.
// The resize numbered `failAt` (from 1) fails.
struct FakeMemory {
    static inline int resizes = 0;
    static inline int failAt = 0;
    static inline std::vector<void*> released;
    // Its address stands for whatever block is current; the byte itself is not read or written.
    static inline char block = 0;

    static void Reset(int failingResize) {
        resizes = 0;
        failAt = failingResize;
        released.clear();
    }
    // The counter is raised before the comparison, so it is at least 1 here and a failAt of 0
    // means that no resize fails.
    static void* Resize(void*, size_t) { return ++resizes == failAt ? nullptr : &block; }
    static void Release(void* p) { released.push_back(p); }
    static constexpr os::SnapshotMemory kMemory{Resize, Release};
};

// At namespace level because the sink is a plain function without a context argument.
std::vector<std::string> g_trace;

void KeepTrace(const char* line) {
    g_trace.emplace_back(line);
}

TEST(SnapshotBuffer, GrowsInStepsUntilTheRecordsFit) {
    struct Case {
        const char* name;
        bool hasBuffer;
        uint32_t size;
        std::vector<QueryStatus> answers;
        bool filled;
        std::vector<uint32_t> sizes;  // asked of the system
        uint32_t sizeAfter;
        int resizes;
    };
    const auto kFits = QueryStatus::kFilled;
    const auto kSmall = QueryStatus::kTooSmall;
    const auto kFails = QueryStatus::kFailed;
    // Sizes move in steps of 4096. The size survives without a buffer: a null buffer with size
    // 8192 is first allocated at 12288, whereas an existing one of 8192 is queried before it
    // grows.
    const Case cases[] = {
        {"first fill", false, 0, {kFits}, true, {4096}, 4096, 1},
        {"first fill, three growths",
         false,
         0,
         {kSmall, kSmall, kSmall, kFits},
         true,
         {4096, 8192, 12288, 16384},
         16384,
         4},
        {"a kept buffer is queried as it is", true, 8192, {kFits}, true, {8192}, 8192, 0},
        {"a kept buffer grows from its size",
         true,
         8192,
         {kSmall, kFits},
         true,
         {8192, 12288},
         12288,
         1},
        {"a buffer freed by a failed growth comes back one step larger",
         false,
         8192,
         {kFits},
         true,
         {12288},
         12288,
         1},
        {"another failure", false, 0, {kSmall, kFails}, false, {4096, 8192}, 8192, 2},
    };
    for (const Case& c : cases) {
        FakeMemory::Reset(0);
        FakeSystem system{c.answers, {}};
        void* buffer = c.hasBuffer ? &FakeMemory::block : nullptr;
        uint32_t size = c.size;
        EXPECT_EQ(
            os::FillSnapshotBuffer(buffer, size, FakeSystem::Query, &system, FakeMemory::kMemory),
            c.filled)
            << c.name;
        EXPECT_EQ(system.sizes, c.sizes) << c.name;
        EXPECT_EQ(size, c.sizeAfter) << c.name;
        // The fake returns the same address for each successful resize, so this shows that a
        // buffer is held, not which growth produced it.
        EXPECT_EQ(buffer, &FakeMemory::block) << c.name;  // kept, also after a failed query
        EXPECT_EQ(FakeMemory::resizes, c.resizes) << c.name;
        EXPECT_TRUE(FakeMemory::released.empty()) << c.name;
    }
}

TEST(SnapshotBuffer, GivesUpAfterTenThousandQueriesAndOneMoreGrowth) {
    FakeMemory::Reset(0);
    g_trace.clear();
    CTrace::SetSink(KeepTrace);
    // The single answer repeats, so the system never reports a fit and the limit on queries has to
    // end the loop.
    FakeSystem system{{QueryStatus::kTooSmall}, {}};
    void* buffer = nullptr;
    uint32_t size = 0;
    EXPECT_FALSE(
        os::FillSnapshotBuffer(buffer, size, FakeSystem::Query, &system, FakeMemory::kMemory));
    // Taken out before the ASSERT lines, which leave the test at once on failure and would
    // otherwise leave the sink installed for later tests.
    CTrace::SetSink(nullptr);
    ASSERT_EQ(system.sizes.size(), 10000u);
    EXPECT_EQ(system.sizes.back(), 10000u * 4096);
    // Query k asks with k * 4096 bytes, so the last one uses 40,960,000; the growth that follows
    // it leaves 40,964,096.
    EXPECT_EQ(size, 10001u * 4096);
    EXPECT_EQ(buffer, &FakeMemory::block);  // kept for the next scan
    ASSERT_EQ(g_trace.size(), 1u);
    EXPECT_NE(g_trace[0].find("COrvaneDetect::TraversalSysProcess 384"), std::string::npos)
        << g_trace[0];
}

TEST(SnapshotBuffer, AFailedAllocationFreesTheBufferAndKeepsTheSize) {
    struct Case {
        const char* name;
        int failingResize;
        size_t queries;
        uint32_t sizeAfter;
        bool blockReleased;  // the block a failed growth had to enlarge
    };
    // With failure at resize 3, sizes 4096 and 8192 are queried and the growth to 12288 fails: two
    // queries, and the old block is released once. The size still advances to the one that could
    // not be allocated.
    const Case cases[] = {
        {"the first allocation", 1, 0, 4096, false},
        {"the second growth", 3, 2, 12288, true},
    };
    for (const Case& c : cases) {
        FakeMemory::Reset(c.failingResize);
        FakeSystem system{{QueryStatus::kTooSmall}, {}};
        void* buffer = nullptr;
        uint32_t size = 0;
        EXPECT_FALSE(
            os::FillSnapshotBuffer(buffer, size, FakeSystem::Query, &system, FakeMemory::kMemory))
            << c.name;
        EXPECT_EQ(system.sizes.size(), c.queries) << c.name;
        EXPECT_EQ(buffer, nullptr) << c.name;
        EXPECT_EQ(size, c.sizeAfter) << c.name;
        EXPECT_EQ(std::count(FakeMemory::released.begin(), FakeMemory::released.end(),
                             &FakeMemory::block),
                  c.blockReleased ? 1 : 0)
            << c.name;
    }
}

// The real allocator, with a query that writes the whole buffer it is given.
TEST(SnapshotBuffer, RuntimeMemoryHoldsWhatTheQueryWrites) {
    struct Writer {
        int calls = 0;
        static QueryStatus Query(void* context, void* buffer, uint32_t size) {
            auto* self = static_cast<Writer*>(context);
            std::memset(buffer, 0x5A, size);
            // Two refusals and then success take the buffer through 4096 and 8192 to 12288 bytes.
            return ++self->calls < 3 ? QueryStatus::kTooSmall : QueryStatus::kFilled;
        }
    } writer;
    void* buffer = nullptr;
    uint32_t size = 0;
    ASSERT_TRUE(os::FillSnapshotBuffer(buffer, size, Writer::Query, &writer));
    EXPECT_EQ(size, 12288u);
    // The last byte shows that the block really has the reported size.
    EXPECT_EQ(static_cast<unsigned char*>(buffer)[size - 1], 0x5A);
    // The buffer belongs to the caller after a successful fill, so it goes back through the
    // matching release function.
    os::RuntimeMemory().release(buffer);
}

}  // namespace
