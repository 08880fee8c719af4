#pragma once

#include <gtest/gtest.h>

#include "TestBytes.h"

// Runs an operation once for every allocation it makes, failing that allocation: N = 1, 2, ...
// until a run reaches no Nth allocation. Each round: `setup()` outside the failure scope, then
// `operation()` with the Nth allocation failed, then `check(outcome, injected)` with the scope
// ended, so that the check's own allocations are never failed. The last round (`injected`
// false) is the run without a failure. Only the program's allocation routines are failed;
// memory of the standard containers is not. The number of rounds that failed an allocation.
template <typename Setup, typename Operation, typename Check>
int SweepAllocationFailures(Setup setup, Operation operation, Check check, int maxRounds = 20000) {
    for (int n = 1; n <= maxRounds; ++n) {
        SCOPED_TRACE(::testing::Message() << "allocation " << n << " failed");
        setup();
        bool injected = false;
        auto outcome = [&] {
            AllocFailureScope fail(n);
            auto result = operation();
            injected = fail.Injected();
            return result;
        }();
        check(outcome, injected);
        if (::testing::Test::HasFailure() || !injected) {
            return n - 1;
        }
    }
    ADD_FAILURE() << "no run without a failed allocation after " << maxRounds << " rounds";
    return maxRounds;
}
