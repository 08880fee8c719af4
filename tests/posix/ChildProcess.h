#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

// A child process of the test, started from a program file, ended and reaped on destruction.
class ChildProcess {
public:
    // `asUser`: the user (and group) id the child runs as, when the test may change it.
    explicit ChildProcess(const std::vector<std::string>& argv, int asUser = -1) {
        std::vector<char*> args;
        for (const std::string& a : argv) {
            args.push_back(const_cast<char*>(a.c_str()));
        }
        args.push_back(nullptr);
        m_pid = fork();
        if (m_pid == 0) {
            if (asUser >= 0 && (setgid(static_cast<gid_t>(asUser)) != 0 ||
                                setuid(static_cast<uid_t>(asUser)) != 0)) {
                _exit(126);
            }
            execv(args[0], args.data());
            _exit(127);
        }
        // Ready once the kernel shows the new program as the process's executable.
        std::string exe = "/proc/" + std::to_string(m_pid) + "/exe";
        for (int i = 0; i < 500; ++i) {
            std::error_code ec;
            if (std::filesystem::read_symlink(exe, ec) == std::filesystem::path(argv[0])) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess() { End(); }

    pid_t Pid() const { return m_pid; }

    void End() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }

private:
    pid_t m_pid = -1;
};
