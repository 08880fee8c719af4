#include "os/Launch.h"

#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

// The client is started through an intermediate child that exits at once, so the client is
// adopted by init and never becomes a zombie of the host. Between fork and exec only
// async-signal-safe calls are made: the argument list is built before.
namespace os {

namespace {

[[noreturn]] void ExecClient(const char* path, char* const* argv) {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // The host's descriptors stay with the host.
    if (syscall(SYS_close_range, 3u, ~0u, 0u) != 0) {
        for (int fd = 3; fd < 65536; ++fd) {
            close(fd);
        }
    }
    execve(path, argv, environ);
    _exit(127);
}

}  // namespace

bool LaunchDetached(const std::string& exePath, const std::string&,
                    const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    if (access(exePath.c_str(), X_OK) != 0) {
        return false;
    }
    pid_t child = fork();
    if (child < 0) {
        return false;
    }
    if (child == 0) {
        pid_t client = fork();
        if (client == 0) {
            ExecClient(exePath.c_str(), argv.data());
        }
        _exit(client < 0 ? 1 : 0);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace os
