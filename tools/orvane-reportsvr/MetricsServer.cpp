#include "orvane-reportsvr/MetricsServer.h"

#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "common/ToolError.h"
#include "orvane-reportsvr/FleetMetrics.h"
#include "orvane-reportsvr/FleetRoutes.h"

namespace {

// Ends this process's TCP connections on `port`: a worker reading a request that arrives a byte
// at a time would otherwise hold the stop up for as long as the client goes on.
void EndConnections(int port) {
    std::error_code ec;
    for (std::filesystem::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end;
         it.increment(ec)) {
        int fd = std::atoi(it->path().filename().c_str());
        sockaddr_in local{};
        socklen_t size = sizeof local;
        int type = 0;
        socklen_t typeSize = sizeof type;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) == 0 &&
            local.sin_family == AF_INET && ntohs(local.sin_port) == port &&
            getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &typeSize) == 0 && type == SOCK_STREAM) {
            shutdown(fd, SHUT_RDWR);
        }
    }
}

}  // namespace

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
    // Each connection holds a thread while it is read, and a client that sends its request a
    // byte at a time holds it as long as it likes: enough threads that a few such clients leave
    // the scraper served, a bounded number so that a crowd costs little. Idle and silent
    // connections are let go after a few seconds.
    m_server->new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
    m_server->set_read_timeout(std::chrono::seconds(5));
    m_server->set_write_timeout(std::chrono::seconds(5));
    m_server->set_keep_alive_timeout(2);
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
    EndConnections(m_port);
    m_thread.join();
}
