#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

// The program's allocation routines. They never throw: a failed allocation formats the
// allocation-failure diagnostic (which goes to the trace) and yields null, and the caller goes
// on without the memory. A request whose byte size does not fit in 32 bits fails the same way,
// on every build, so a hostile count cannot ask for more than a 32-bit process could ever get.

// Where an allocation is made, for the diagnostic. The function text is `fun`, or, when `arg` is
// set, `fun` used as a format with `arg` for its one %s (template instances name their type so).
// Most sites pass the diagnostic's own fixed texts for the file and line (a backslashed source
// name such as "baseplatform\\Guard" and its line), kept as they stand: they do not name a file or
// a line of this source, and readers of the trace match them as written. The sites that have no
// such texts (the receive loop's packets, the data-file and record buffers) pass their own folder
// and file in the same form, with __LINE__.
struct AllocSite {
    const char* file;
    int line;
    const char* fun;
    const char* arg = nullptr;
};

class CMemAllocMgr {
public:
    static constexpr uint64_t kMaxBytes = 0xFFFFFFFFull;
    static constexpr unsigned kDiagnosticBufferSize = 2048;

    // Array of `count` value-initialised elements, or null (count 0, size overflow, failure).
    template <typename T>
    static T* AllocArr(uint64_t count, const AllocSite& site) {
        return AllocArrOf<T, true>(count, site);
    }

    // The same, the elements left unset: for a buffer that is filled at once, such as the
    // target of a file read, where clearing it first would only double the writes.
    template <typename T>
    requires std::is_trivial_v<T>
    static T* AllocArrUnset(uint64_t count, const AllocSite& site) {
        return AllocArrOf<T, false>(count, site);
    }

    template <typename T>
    static void FreeArr(T* p) {
        delete[] p;
    }

    // One object built from `args`, or null.
    template <typename T, typename... Args>
    static T* Alloc(const AllocSite& site, Args&&... args) {
        if (InjectFailure(1, sizeof(T))) {
            ReportFailure(site);
            return nullptr;
        }
        T* p = new (std::nothrow) T(static_cast<Args&&>(args)...);
        if (p == nullptr) {
            ReportFailure(site);
        }
        return p;
    }

    template <typename T>
    static void Free(T* p) {
        delete p;
    }

    // Formats the two diagnostics; `out` receives at most kDiagnosticBufferSize bytes with the
    // terminating zero. Exposed so that the texts can be checked.
    static void FormatFailure(char* out, const AllocSite& site, bool array);

    // Test hook: when set, it is asked before every allocation, with the byte size requested
    // (UINT64_MAX when that overflows), and a true answer fails it. It also sees the requests
    // that the 32-bit limit refuses.
    using FailureInjector = bool (*)(uint64_t bytes);
    static void SetFailureInjector(FailureInjector injector);

private:
    template <typename T, bool kClear>
    static T* AllocArrOf(uint64_t count, const AllocSite& site) {
        if (count == 0) {
            return nullptr;
        }
        if (InjectFailure(count, sizeof(T)) || count > kMaxBytes / sizeof(T)) {
            ReportArrFailure(site);
            return nullptr;
        }
        T* p = kClear ? new (std::nothrow) T[static_cast<size_t>(count)]()
                      : new (std::nothrow) T[static_cast<size_t>(count)];
        if (p == nullptr) {
            ReportArrFailure(site);
        }
        return p;
    }

    static bool InjectFailure(uint64_t count, size_t elementSize);
    static void ReportFailure(const AllocSite& site);
    static void ReportArrFailure(const AllocSite& site);
};
