#include <atomic>

#include "BasePlatform/MemAllocMgr.h"
#include "TestBytes.h"

namespace {

std::atomic<int> g_countdown{0};

bool FailWhenDue() {
    return g_countdown.fetch_sub(1) == 1;
}

}  // namespace

AllocFailureScope::AllocFailureScope(int nth) {
    g_countdown.store(nth);
    CMemAllocMgr::SetFailureInjector(FailWhenDue);
}

AllocFailureScope::~AllocFailureScope() {
    CMemAllocMgr::SetFailureInjector(nullptr);
}
