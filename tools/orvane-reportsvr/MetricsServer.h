#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <thread>

#include "common/Ipv4Endpoint.h"
#include "orvane-reportsvr/FleetTable.h"
#include "orvane-reportsvr/ServerCounters.h"

namespace httplib {
class Server;
}

// The counters over HTTP, at /metrics in the Prometheus text format, and the fleet table's views,
// served by a thread of its own until the object goes.
class MetricsServer {
public:
    // Connections served at once.
    static constexpr size_t kWorkers = 16;

    // Binds at once; a ToolError (exit status 1) when the address cannot be bound. With a fleet
    // table, its gauges join the counters and its page and JSON are served too.
    MetricsServer(const Ipv4Endpoint& where, const ServerCounters& counters,
                  FleetTable* fleet = nullptr);
    ~MetricsServer();
    MetricsServer(const MetricsServer&) = delete;
    MetricsServer& operator=(const MetricsServer&) = delete;

    // The port it listens on (the one asked for, or the one given for port 0).
    int Port() const { return m_port; }

private:
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    std::atomic<bool> m_done{false};
    int m_port = 0;
};
