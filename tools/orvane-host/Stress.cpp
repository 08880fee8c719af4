#include "orvane-host/Stress.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "common/Percentile.h"
#include "orvane-host/ProcSelf.h"

namespace {

constexpr long long kHangMs = 30000;
constexpr int kHungStatus = 4;

bool PortBindable(uint16_t port) {
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    bool bound = bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(s);
    return bound;
}

// The process's private resident memory (anonymous pages), in KiB.
long PrivateKiB() {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (f == nullptr) {
        return -1;
    }
    long kib = -1;
    char line[256];
    while (std::fgets(line, sizeof line, f) != nullptr) {
        if (std::sscanf(line, "RssAnon: %ld kB", &kib) == 1) {
            break;
        }
    }
    std::fclose(f);
    return kib;
}

}  // namespace

StressRecord::StressRecord(std::function<int()> moduleThreads, uint16_t port, long threadsGoneMs)
    : m_moduleThreads(std::move(moduleThreads)),
      m_port(port),
      m_threadsGoneMs(threadsGoneMs),
      m_watchdog([this] { Watch(); }) {}

StressRecord::~StressRecord() {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_done = true;
    }
    m_wake.notify_all();
    m_watchdog.join();
}

void StressRecord::Watch() {
    std::unique_lock<std::mutex> hold(m_lock);
    while (!m_wake.wait_for(hold, std::chrono::milliseconds(100), [this] { return m_done; })) {
        long long since = m_unloadingSince.load();
        if (since != 0 && NowMs() - since > kHangMs) {
            // Straight to the descriptor: the stream may be locked by the hung thread.
            static const char kHung[] = "orvane-host: dlclose has not returned within 30 s\n";
            ssize_t ignored = write(STDOUT_FILENO, kHung, sizeof kHung - 1);
            (void)ignored;
            _exit(kHungStatus);
        }
    }
}

void StressRecord::BeforeUnload() {
    m_unloadingSince = std::max(NowMs(), 1LL);
}

void StressRecord::AfterUnload(double unloadMs) {
    m_unloadingSince = 0;
    m_unloadMs.push_back(unloadMs);
    long long began = NowMs();
    while (m_moduleThreads() > 0 && NowMs() - began < m_threadsGoneMs) {
        usleep(5000);
    }
    if (m_moduleThreads() > 0) {
        ++m_threadsLeft;
        std::printf("cycle %zu: a thread of the module is left %ld ms after the unload\n",
                    m_unloadMs.size(), m_threadsGoneMs);
    } else if (!PortBindable(m_port)) {
        ++m_portBusy;
        std::printf("cycle %zu: UDP port %u cannot be bound once the module is gone\n",
                    m_unloadMs.size(), m_port);
    }
    if (m_unloadMs.size() == 1) {
        m_fds[0] = (CountEntries("/proc/self/fd") - 1);
        m_privateKiB[0] = PrivateKiB();
    }
}

void StressRecord::Print() const {
    double max = m_unloadMs.empty() ? 0 : *std::max_element(m_unloadMs.begin(), m_unloadMs.end());
    std::printf(
        "{\"stress\": {\"cycles\": %zu, \"dlcloseMs\": {\"p50\": %.3f, \"p99\": %.3f, \"max\": "
        "%.3f}, \"threadsLeft\": %ld, \"portBusy\": %ld, \"fds\": [%d, %d], \"privateKiB\": "
        "[%ld, %ld]}}\n",
        m_unloadMs.size(), Percentile(m_unloadMs, 0.5), Percentile(m_unloadMs, 0.99), max,
        m_threadsLeft, m_portBusy, m_fds[0], (CountEntries("/proc/self/fd") - 1), m_privateKiB[0],
        PrivateKiB());
}
