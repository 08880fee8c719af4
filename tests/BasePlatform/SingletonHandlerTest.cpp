/*
 * Checks that the accessor hands racing threads one object that is built once, and that a creation
 * failing for lack of memory is not remembered.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "BasePlatform/SingletonHandler.h"
#include "TestBytes.h"

namespace {

std::atomic<int> g_constructed{0};

struct Held {
    static constexpr const char* kClassName = "Held";
    Held() { ++g_constructed; }
};

// A separate type gets its own handler instantiation, so the failing first creation is not hidden
// by the object the other test made.
struct OtherHeld {
    static constexpr const char* kClassName = "OtherHeld";
};

TEST(SingletonHandler, ConcurrentFirstCallsShareOneObject) {
    std::vector<std::thread> threads;
    std::vector<Held*> seen(8);
    for (size_t i = 0; i < seen.size(); ++i) {
        // Each thread writes only its own element, so no lock is needed.
        threads.emplace_back([&seen, i] { seen[i] = CSingletonHandler<Held>::Instance(); });
    }
    for (auto& t : threads) {
        t.join();
    }
    for (Held* p : seen) {
        EXPECT_EQ(p, seen[0]);
    }
    EXPECT_NE(seen[0], nullptr);
    EXPECT_EQ(g_constructed.load(), 1);
}

TEST(SingletonHandler, FailedCreationIsTriedAgain) {
    {
        AllocFailureScope fail(1);
        EXPECT_EQ(CSingletonHandler<OtherHeld>::Instance(), nullptr);
    }
    OtherHeld* p = CSingletonHandler<OtherHeld>::Instance();
    EXPECT_NE(p, nullptr);
    EXPECT_EQ(CSingletonHandler<OtherHeld>::Instance(), p);
}

}  // namespace
