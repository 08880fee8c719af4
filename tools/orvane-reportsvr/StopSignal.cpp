#include "orvane-reportsvr/StopSignal.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "common/ToolError.h"

namespace {

// The server's status for a failure that is not bad input, as for a port it cannot bind.
constexpr int kCannotStart = 1;

sigset_t Stops() {
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGHUP);
    return stops;
}

}  // namespace

void BlockStopSignals() {
    sigset_t stops = Stops();
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
}

void UnblockStopSignals() {
    sigset_t stops = Stops();
    pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
}

StopSignal::StopSignal() {
    sigset_t stops = Stops();
    if (pthread_sigmask(SIG_BLOCK, &stops, nullptr) != 0 ||
        (m_fd = signalfd(-1, &stops, SFD_CLOEXEC | SFD_NONBLOCK)) < 0) {
        throw ToolError(
            std::string("cannot watch for SIGINT, SIGTERM and SIGHUP: ") + std::strerror(errno),
            kCannotStart);
    }
}

StopSignal::~StopSignal() {
    close(m_fd);
}

int StopSignal::Take() {
    signalfd_siginfo info{};
    ssize_t n;
    do {
        n = read(m_fd, &info, sizeof info);
    } while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(sizeof info) ? static_cast<int>(info.ssi_signo) : 0;
}

bool StopSignal::Pending() const {
    pollfd p{m_fd, POLLIN, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0;
}
