#include "os/Launch.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "BasePlatform/Trace.h"
#include "os/posix/PrivateProgram.h"

extern char** environ;

// The client is started through an intermediate child that exits at once, so the client is
// adopted by init and never becomes a zombie of the host. Between fork and exec only
// async-signal-safe calls are made: the argument list is built before. The program is checked
// again at each start and started from the descriptor that was checked, so that nobody can put
// another file in its place between the check and the start.
namespace os {

namespace {

[[noreturn]] void ExecClient(int program, char* const* argv) {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // The host's descriptors stay with the host; the program's own closes at the exec.
    unsigned keep = static_cast<unsigned>(program);
    bool closed = (keep == 3 || syscall(SYS_close_range, 3u, keep - 1, 0u) == 0) &&
                  syscall(SYS_close_range, keep + 1, ~0u, 0u) == 0;
    for (int fd = 3; !closed && fd < 65536; ++fd) {
        if (fd != program) {
            close(fd);
        }
    }
    // Left open across the exec, so that an interpreter named by a "#!" line can open the
    // script through /dev/fd; the client gets only a reference to its own file.
    fcntl(program, F_SETFD, 0);
    syscall(SYS_execveat, program, "", argv, environ, AT_EMPTY_PATH);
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
    std::string why;
    int program = OpenPrivateProgram(exePath, why);
    struct stat st;
    if (program < 0 || fstat(program, &st) != 0 ||
        (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) == 0) {
        ORVANE_TRACE("%s not started: %s", exePath.c_str(),
                     program < 0 ? why.c_str() : "it cannot be executed");
        if (program >= 0) {
            close(program);
        }
        return false;
    }
    pid_t child = fork();
    if (child < 0) {
        close(program);
        return false;
    }
    if (child == 0) {
        pid_t client = fork();
        if (client == 0) {
            ExecClient(program, argv.data());
        }
        _exit(client < 0 ? 1 : 0);
    }
    close(program);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace os
