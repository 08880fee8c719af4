#include "os/ProcessList.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "os/ProcText.h"

namespace os {

namespace {

bool ParsePid(const char* name, uint32_t& pid) {
    if (*name < '1' || *name > '9') {
        return false;
    }
    char* end = nullptr;
    unsigned long value = std::strtoul(name, &end, 10);
    if (*end != '\0' || value > 0xFFFFFFFFul) {
        return false;
    }
    pid = static_cast<uint32_t>(value);
    return true;
}

std::string ReadLink(const std::string& path) {
    char target[4096];
    ssize_t n = readlink(path.c_str(), target, sizeof target);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof target) {
        return {};
    }
    return std::string(target, static_cast<size_t>(n));
}

std::string ReadSmallFile(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return {};
    }
    char buffer[1024];
    ssize_t n = read(fd, buffer, sizeof buffer);
    close(fd);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

// The executable's file name; the kernel's short command name where the link cannot be read
// (a process of another user, a kernel thread).
std::string ExeNameOf(uint32_t pid) {
    std::string base = "/proc/" + std::to_string(pid);
    std::string target = ReadLink(base + "/exe");
    if (!target.empty()) {
        return ExeNameFromLink(target);
    }
    return NameFromStatus(ReadSmallFile(base + "/status"));
}

}  // namespace

bool ListProcesses(std::vector<ProcessEntry>& out) {
    out.clear();
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir("/proc"), closedir);
    if (!dir) {
        return false;
    }
    while (const dirent* entry = readdir(dir.get())) {
        uint32_t pid = 0;
        if (ParsePid(entry->d_name, pid)) {
            out.push_back({pid, ExeNameOf(pid)});
        }
    }
    return true;
}

std::string ProcessExePath(uint32_t pid) {
    return std::string(WithoutDeletedMark(ReadLink("/proc/" + std::to_string(pid) + "/exe")));
}

}  // namespace os
