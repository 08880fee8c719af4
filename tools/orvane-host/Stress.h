#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// orvane-host --stress: what each unload left behind, over many cycles, and a watchdog for an
// unload that never returns.
class StressRecord {
public:
    // `moduleThreads`: how many threads of the module the host has now; `threadsGoneMs`: how long
    // after an unload they may take to end.
    StressRecord(std::function<int()> moduleThreads, uint16_t port, long threadsGoneMs);
    ~StressRecord();
    StressRecord(const StressRecord&) = delete;
    StressRecord& operator=(const StressRecord&) = delete;

    // Around each dlclose: a dlclose that has not returned after 30 s ends the host with status
    // 4 and a line that says so.
    void BeforeUnload();
    void AfterUnload(double unloadMs);
    // After the last unload, {"stress": {...}}: the cycles, dlclose's times, what was left, the
    // descriptors and the private memory after the first and the last unload.
    void Print() const;

private:
    void Watch();

    std::function<int()> m_moduleThreads;
    uint16_t m_port;
    long m_threadsGoneMs;
    std::vector<double> m_unloadMs;
    long m_threadsLeft = 0;  // unloads after which a module thread outlived m_threadsGoneMs
    long m_portBusy = 0;     // unloads after which the port could not be bound at once
    int m_fds[2] = {0, 0};
    long m_privateKiB[2] = {0, 0};
    // The watchdog: the monotonic millisecond at which the dlclose under way began, 0 if none.
    std::atomic<long long> m_unloadingSince{0};
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_done = false;
    std::thread m_watchdog;
};
