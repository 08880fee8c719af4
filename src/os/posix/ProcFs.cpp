#include "os/posix/ProcFs.h"

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <cstring>

#include "os/posix/ProcText.h"

namespace os::procfs {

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

std::string ReadSmallFile(const std::string& path, size_t limit) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return {};
    }
    std::string text(limit, '\0');
    size_t done = 0;
    while (done < limit) {
        ssize_t n = read(fd, text.data() + done, limit - done);
        if (n <= 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    close(fd);
    text.resize(done);
    return text;
}

std::string ExeNameOf(int procDir, uint32_t pid) {
    // "PID/exe" from /proc: the scan reads one link per process, so the walk from the root to
    // /proc is saved for every one of them.
    char path[32];
    char* end = std::to_chars(path, path + sizeof path - 5, pid).ptr;
    std::memcpy(end, "/exe", 5);
    char target[4096];
    ssize_t n = readlinkat(procDir, path, target, sizeof target);
    if (n > 0 && static_cast<size_t>(n) < sizeof target) {
        return ExeNameFromLink(std::string(target, static_cast<size_t>(n)));
    }
    // A process that has ended but is not yet reaped has no executable any more; it is not
    // counted, as the system's own process lists leave ended processes out.
    std::string status = ReadSmallFile("/proc/" + std::to_string(pid) + "/status", 256);
    return EndedInStatus(status) ? std::string() : NameFromStatus(status);
}

}  // namespace os::procfs
