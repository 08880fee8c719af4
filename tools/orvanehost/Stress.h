#pragma once

#include <cstdint>
#include <functional>
#include <vector>

// orvanehost --stress: what each unload left behind, over many cycles, and a watchdog for an
// unload that never returns.
class StressRecord {
public:
    // `moduleThreads`: how many threads of the module's images the host has now.
    StressRecord(std::function<int()> moduleThreads, uint16_t port);

    // Around each FreeLibrary: a FreeLibrary that has not returned after 30 s ends the host
    // with status 4 and a line that says so.
    void BeforeFree();
    void AfterFree(double freeMs);
    // After the last unload, {"stress": {...}}: the cycles, FreeLibrary's times, what was
    // left, the handles and the private memory after the first and the last unload.
    void Print(long loaded, long refused);

private:
    std::function<int()> m_moduleThreads;
    uint16_t m_port;
    std::vector<double> m_freeMs;
    long m_threadsLeft = 0;  // unloads after which a module thread was still there after 2 s
    long m_portBusy = 0;     // unloads after which the port could not be bound at once
    unsigned long m_handles[2] = {0, 0};
    uint64_t m_privateBytes[2] = {0, 0};
};
