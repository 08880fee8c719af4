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

struct MadeWith {
    static constexpr const char* kClassName = "MadeWith";
    explicit MadeWith(int v) : value(v) {}
    int value;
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

// Asking is not making: only Create makes the object, from the first call's arguments, and
// after Destroy there is none until the next Create.
TEST(SingletonHandler, ExistingNeverMakesAndCreateKeepsTheFirstArguments) {
    EXPECT_EQ(CSingletonHandler<MadeWith>::Existing(), nullptr);
    MadeWith* p = CSingletonHandler<MadeWith>::Create(1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(CSingletonHandler<MadeWith>::Create(2), p);
    EXPECT_EQ(p->value, 1);
    EXPECT_EQ(CSingletonHandler<MadeWith>::Existing(), p);
    CSingletonHandler<MadeWith>::Destroy();
    EXPECT_EQ(CSingletonHandler<MadeWith>::Existing(), nullptr);
    EXPECT_EQ(CSingletonHandler<MadeWith>::Create(3)->value, 3);
    CSingletonHandler<MadeWith>::Destroy();
}

}  // namespace
