#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

// What the server has done since it started, read by the metrics endpoint from another thread.
class ServerCounters {
public:
    enum Drop : size_t {
        kNotARequest,  // a datagram that is not an update request
        kNoList,       // neither <BarId>.json nor default.json applies
        kNotLoaded,    // the file that applies has no good version
        kBadSource,    // a source address no answer can go to
        kRateLimited,  // over the budget of its source or its /24
        kSendFailed,   // the system refused the send
        kDropCount
    };

    void Request() { m_requests.fetch_add(1, std::memory_order_relaxed); }
    void Answer(size_t bytes) {
        m_answers.fetch_add(1, std::memory_order_relaxed);
        m_bytesOut.fetch_add(bytes, std::memory_order_relaxed);
    }
    void Dropped(Drop why) { m_drops[why].fetch_add(1, std::memory_order_relaxed); }
    void LoadError(const std::string& file);

    uint64_t Drops(Drop why) const { return m_drops[why].load(std::memory_order_relaxed); }
    uint64_t Answers() const { return m_answers.load(std::memory_order_relaxed); }

    // Every counter in the Prometheus text format.
    std::string Prometheus() const;

private:
    std::atomic<uint64_t> m_requests{0};
    std::atomic<uint64_t> m_answers{0};
    std::atomic<uint64_t> m_bytesOut{0};
    std::array<std::atomic<uint64_t>, kDropCount> m_drops{};
    mutable std::mutex m_mutex;
    std::map<std::string, uint64_t> m_loadErrors;
};
