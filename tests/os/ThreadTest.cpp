#include <gtest/gtest.h>

#include <atomic>

#include "os/Clock.h"
#include "os/Thread.h"

namespace {

struct Work {
    os::Thread* thread = nullptr;
    std::atomic<int> runs{0};
    std::atomic<bool> finished{false};
    std::atomic<bool> currentInside{false};
};

// Runs a little while, so that a join that did not wait would see it unfinished.
void Slow(void* arg) {
    auto* work = static_cast<Work*>(arg);
    ++work->runs;
    work->currentInside = work->thread != nullptr && work->thread->IsCurrent();
    os::SleepMs(50);
    work->finished = true;
}

// Joins its own thread, which must do nothing.
void JoinsItself(void* arg) {
    auto* work = static_cast<Work*>(arg);
    work->thread->Join();
    work->currentInside = work->thread->IsCurrent() && work->thread->IsStarted();
    work->finished = true;
}

TEST(Thread, JoinWaitsForTheRoutineAndASecondJoinDoesNothing) {
    os::Thread thread;
    Work work;
    work.thread = &thread;
    EXPECT_FALSE(thread.IsStarted());
    thread.Join();  // never started: nothing to do
    ASSERT_TRUE(thread.Start(Slow, &work));
    EXPECT_TRUE(thread.IsStarted());
    EXPECT_FALSE(thread.IsCurrent());
    EXPECT_FALSE(thread.Start(Slow, &work));  // one routine at a time
    thread.Join();
    EXPECT_TRUE(work.finished);
    EXPECT_TRUE(work.currentInside);
    EXPECT_FALSE(thread.IsStarted());
    thread.Join();
    EXPECT_EQ(work.runs, 1);
}

TEST(Thread, AJoinedThreadStartsAgain) {
    os::Thread thread;
    Work work;
    for (int i = 0; i < 3; ++i) {
        work.finished = false;
        ASSERT_TRUE(thread.Start(Slow, &work));
        thread.Join();
        EXPECT_TRUE(work.finished) << i;
    }
    EXPECT_EQ(work.runs, 3);
}

TEST(Thread, JoinFromTheThreadItselfDoesNothing) {
    os::Thread thread;
    Work work;
    work.thread = &thread;
    ASSERT_TRUE(thread.Start(JoinsItself, &work));
    thread.Join();
    EXPECT_TRUE(work.finished);
    EXPECT_TRUE(work.currentInside);  // still started and current after its own Join
}

TEST(Thread, DestructionJoinsAForgottenThread) {
    Work work;
    {
        os::Thread thread;
        ASSERT_TRUE(thread.Start(Slow, &work));
    }
    EXPECT_TRUE(work.finished);
}

}  // namespace
