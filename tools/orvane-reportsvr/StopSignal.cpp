#include "StopSignal.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "ToolError.h"

StopSignal::StopSignal() {
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    if (sigprocmask(SIG_BLOCK, &stops, nullptr) != 0 ||
        (m_fd = signalfd(-1, &stops, SFD_CLOEXEC)) < 0) {
        throw ToolError(std::string("cannot watch for SIGINT and SIGTERM: ") + std::strerror(errno),
                        1);
    }
}

StopSignal::~StopSignal() {
    close(m_fd);
}
