/*
 * Turns failed allocations into trace lines and lets a hook force such failures. The allocation
 * templates ask InjectFailure before they allocate, and call a report function when the request
 * fails; both reports go through Report.
 */
#include "BasePlatform/MemAllocMgr.h"

#include <atomic>
#include <cstdio>

#include "BasePlatform/Trace.h"

namespace {

std::atomic<CMemAllocMgr::FailureInjector> g_injector{nullptr};

void Report(const AllocSite& site, bool array) {
    if (!CTrace::IsOn()) {
        return;
    }
    // Built on the stack, so that reporting a failure needs no further allocation here.
    char text[CMemAllocMgr::kDiagnosticBufferSize];
    CMemAllocMgr::FormatFailure(text, site, array);
    CTrace::Write(text);
}

}  // namespace

void CMemAllocMgr::FormatFailure(char* out, const AllocSite& site, bool array) {
    char fun[512];
    if (site.arg != nullptr) {
        std::snprintf(fun, sizeof fun, site.fun, site.arg);
    } else {
        std::snprintf(fun, sizeof fun, "%s", site.fun);
    }
    const char* format = array ? "CMemAllocMgr Alloc Arr Memory Failed, File=%s,Line=%d,Fun=%s"
                               : "CMemAllocMgr Alloc Memory Failed, File=%s,Line=%d,Fun=%s";
    std::snprintf(out, kDiagnosticBufferSize, format, site.file, site.line, fun);
}

void CMemAllocMgr::SetFailureInjector(FailureInjector injector) {
    g_injector.store(injector);
}

bool CMemAllocMgr::InjectFailure(uint64_t count, size_t elementSize) {
    FailureInjector injector = g_injector.load(std::memory_order_relaxed);
    if (injector == nullptr) {
        return false;
    }
    // Dividing first catches the overflow before it can wrap: for 8-byte elements, a count of 2^61
    // exceeds UINT64_MAX / 8 = 2^61 - 1.
    uint64_t bytes = count > UINT64_MAX / elementSize ? UINT64_MAX : count * elementSize;
    return injector(bytes);
}

void CMemAllocMgr::ReportFailure(const AllocSite& site) {
    Report(site, false);
}

void CMemAllocMgr::ReportArrFailure(const AllocSite& site) {
    Report(site, true);
}
