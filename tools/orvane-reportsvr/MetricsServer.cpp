#include "MetricsServer.h"

#include <httplib.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "FleetMetrics.h"
#include "FleetRoutes.h"
#include "ToolError.h"

MetricsServer::MetricsServer(const Ipv4Endpoint& where, const ServerCounters& counters,
                             FleetTable* fleet)
    : m_server(std::make_unique<httplib::Server>()) {
    m_server->Get("/metrics",
                  [&counters, fleet](const httplib::Request&, httplib::Response& response) {
                      std::string text = counters.Prometheus();
                      if (fleet != nullptr) {
                          text += FleetPrometheus(fleet->Read(UnixNow()));
                      }
                      response.set_content(text, "text/plain; version=0.0.4");
                  });
    if (fleet != nullptr) {
        AddFleetRoutes(*m_server, *fleet);
    }
    // A few threads are plenty for a scraper or two, and bound what a crowd of clients costs.
    m_server->new_task_queue = [] { return new httplib::ThreadPool(2); };
    std::string host = AddressText(where.address);
    errno = 0;
    if (where.port == 0) {
        m_port = m_server->bind_to_any_port(host);
    } else if (m_server->bind_to_port(host, where.port)) {
        m_port = where.port;
    }
    if (m_port <= 0) {
        // The system's reason, from the failed bind or listen.
        int error = errno;
        throw ToolError("--metrics: cannot listen on " + EndpointText(where) +
                            (error != 0 ? std::string(": ") + std::strerror(error) : ""),
                        1);
    }
    m_thread = std::thread([this] {
        m_server->listen_after_bind();
        m_done = true;
    });
}

MetricsServer::~MetricsServer() {
    // A stop before the loop has started would be lost, and the join would wait for ever.
    while (!m_server->is_running() && !m_done) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    m_server->stop();
    m_thread.join();
}
