#include "os/ProcessOwner.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "os/posix/PrivateProgram.h"
#include "os/posix/ProcFs.h"

// Linux has no logon session apart from the user: a process is ours when it runs as our user.
namespace os {

bool IsOwnProcess(uint32_t pid, std::string& why) {
    std::string status = procfs::ReadSmallFile("/proc/" + std::to_string(pid) + "/status", 4096);
    // The leading newline ties the match to the start of a line; the five characters matched are
    // skipped before the numbers are read.
    size_t at = status.find("\nUid:");
    unsigned real = 0;
    unsigned effective = 0;
    if (at == std::string::npos ||
        std::sscanf(status.c_str() + at + 5, "%u %u", &real, &effective) != 2) {
        why = "its user cannot be read";
        return false;
    }
    uid_t own = geteuid();
    // Both ids must match, so a set-user-ID program started by another user is refused.
    if (real != own || effective != own) {
        why = "it runs as user " + std::to_string(effective) + ", not " + std::to_string(own);
        return false;
    }
    return true;
}

bool FolderIsPrivate(const std::string& path, std::string& why) {
    int fd = OpenPrivateProgram(path, why);
    if (fd < 0) {
        return false;
    }
    close(fd);
    return true;
}

}  // namespace os
