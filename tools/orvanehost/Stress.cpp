#include "orvanehost/Stress.h"

// Before <windows.h>, which would bring the older socket header.
#include <winsock2.h>

#include <windows.h>

#include <psapi.h>

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "common/Percentile.h"

namespace {

constexpr DWORD kHangMs = 30000;
// Not 3, which the C runtime's abort gives.
constexpr UINT kHungStatus = 4;
constexpr DWORD kThreadsGoneMs = 2000;

// The tick at which the FreeLibrary under way began, 0 when none is.
std::atomic<DWORD> g_freeingSince{0};

DWORD WINAPI Watchdog(void*) {
    for (;;) {
        Sleep(100);
        DWORD since = g_freeingSince.load();
        if (since != 0 && GetTickCount() - since > kHangMs) {
            // Straight to the handle: the C runtime's stream may be locked by the hung thread.
            static const char kHung[] = "orvanehost: FreeLibrary has not returned within 30 s\n";
            DWORD written = 0;
            WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), kHung, sizeof kHung - 1, &written, nullptr);
            TerminateProcess(GetCurrentProcess(), kHungStatus);
        }
    }
}

bool PortBindable(uint16_t port) {
    SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET) {
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    bool bound = bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    closesocket(s);
    return bound;
}

// The process's open handles. Where the system does not count them (Wine gives 0), the handle
// values are tried one by one: they are multiples of 4.
unsigned long HandleCount() {
    DWORD count = 0;
    if (GetProcessHandleCount(GetCurrentProcess(), &count) && count != 0) {
        return count;
    }
    DWORD flags = 0;
    for (uintptr_t value = 4; value < (1u << 18); value += 4) {
        count += GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags) ? 1 : 0;
    }
    return count;
}

// Private committed memory (Wine leaves PrivateUsage at 0; PagefileUsage is the same figure).
uint64_t PrivateBytes() {
    PROCESS_MEMORY_COUNTERS_EX counters{};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(),
                              reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                              sizeof counters)) {
        return 0;
    }
    return counters.PagefileUsage;
}

}  // namespace

StressRecord::StressRecord(std::function<int()> moduleThreads, uint16_t port)
    : m_moduleThreads(std::move(moduleThreads)), m_port(port) {
    // The system DLLs the module imports stay loaded across the cycles, as in a host that uses
    // them itself: under Wine, winmm leaves a dozen handles behind each time it is unloaded,
    // which would hide the module's own figures. (ws2_32 is the host's own import.)
    for (const char* name : {"winmm.dll", "iphlpapi.dll", "version.dll"}) {
        LoadLibraryA(name);
    }
    WSADATA data;
    WSAStartup(0x0202, &data);
    HANDLE watchdog = CreateThread(nullptr, 0, Watchdog, nullptr, 0, nullptr);
    if (watchdog != nullptr) {
        CloseHandle(watchdog);
    }
}

void StressRecord::BeforeFree() {
    g_freeingSince = std::max<DWORD>(GetTickCount(), 1);
}

void StressRecord::AfterFree(double freeMs) {
    g_freeingSince = 0;
    m_freeMs.push_back(freeMs);
    DWORD began = GetTickCount();
    while (m_moduleThreads() > 0 && GetTickCount() - began < kThreadsGoneMs) {
        Sleep(5);
    }
    if (m_moduleThreads() > 0) {
        ++m_threadsLeft;
        std::printf("cycle %zu: a thread of the module is left %lu ms after the unload\n",
                    m_freeMs.size(), kThreadsGoneMs);
    } else if (!PortBindable(m_port)) {
        ++m_portBusy;
        std::printf("cycle %zu: UDP port %u cannot be bound once the module is gone\n",
                    m_freeMs.size(), m_port);
    }
    if (m_freeMs.size() == 1) {
        m_handles[0] = HandleCount();
        m_privateBytes[0] = PrivateBytes();
    }
}

void StressRecord::Print(long loaded, long refused) {
    m_handles[1] = HandleCount();
    m_privateBytes[1] = PrivateBytes();
    double max = m_freeMs.empty() ? 0 : *std::max_element(m_freeMs.begin(), m_freeMs.end());
    std::printf(
        "{\"stress\": {\"cycles\": %zu, \"loaded\": %ld, \"refused\": %ld, "
        "\"freeLibraryMs\": {\"p50\": %.3f, \"p99\": %.3f, \"max\": %.3f}, "
        "\"threadsLeft\": %ld, \"portBusy\": %ld, \"handles\": [%lu, %lu], "
        "\"privateKiB\": [%llu, %llu]}}\n",
        m_freeMs.size(), loaded, refused, Percentile(m_freeMs, 0.5), Percentile(m_freeMs, 0.99),
        max, m_threadsLeft, m_portBusy, m_handles[0], m_handles[1],
        static_cast<unsigned long long>(m_privateBytes[0] / 1024),
        static_cast<unsigned long long>(m_privateBytes[1] / 1024));
}
