#include "StopSignal.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "ToolError.h"

namespace {

// The server's status for a failure that is not bad input, as for a port it cannot bind.
constexpr int kCannotStart = 1;

}  // namespace

StopSignal::StopSignal() {
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGHUP);
    if (sigprocmask(SIG_BLOCK, &stops, nullptr) != 0 ||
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
