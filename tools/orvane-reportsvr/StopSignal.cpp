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
    if (sigprocmask(SIG_BLOCK, &stops, nullptr) != 0 ||
        (m_fd = signalfd(-1, &stops, SFD_CLOEXEC)) < 0) {
        throw ToolError(std::string("cannot watch for SIGINT and SIGTERM: ") + std::strerror(errno),
                        kCannotStart);
    }
}

StopSignal::~StopSignal() {
    close(m_fd);
}
