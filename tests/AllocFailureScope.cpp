/*
 * Makes the Nth request to the program's allocator fail and records how many requests came and how
 * large they were. The counters are shared by the whole process, so scopes must not overlap: a
 * second one would reset them, and its end would remove the hook.
 */
#include <atomic>

#include "BasePlatform/MemAllocMgr.h"
#include "TestBytes.h"

namespace {

std::atomic<int> g_nth{0};
std::atomic<int> g_countdown{0};
std::atomic<int> g_requests{0};
std::atomic<uint64_t> g_largest{0};

bool FailWhenDue(uint64_t bytes) {
    ++g_requests;
    uint64_t largest = g_largest.load();
    // A failed exchange reloads `largest`, so the loop ends once this size is stored or a larger
    // one is found.
    while (bytes > largest && !g_largest.compare_exchange_weak(largest, bytes)) {
    }
    // fetch_sub returns the old value: with N = 3 the requests see 3, 2, 1, and the third fails.
    // Later ones see 0 and below and pass.
    return g_countdown.fetch_sub(1) == 1;
}

}  // namespace

AllocFailureScope::AllocFailureScope(int nth) {
    g_nth.store(nth);
    g_countdown.store(nth);
    g_requests.store(0);
    g_largest.store(0);
    // The hook goes in last, so that the first request already meets fresh counters.
    CMemAllocMgr::SetFailureInjector(FailWhenDue);
}

AllocFailureScope::~AllocFailureScope() {
    CMemAllocMgr::SetFailureInjector(nullptr);
}

bool AllocFailureScope::Injected() const {
    return g_nth.load() > 0 && g_requests.load() >= g_nth.load();
}

int AllocFailureScope::Requests() const {
    return g_requests.load();
}

uint64_t AllocFailureScope::LargestRequest() const {
    return g_largest.load();
}
