/*
 * Decides by user id whether a process is ours and whether a file's folder is closed to other
 * users' writes; on a refusal, why receives the reason as a clause.
 */
#include "os/ProcessOwner.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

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
    size_t slash = path.rfind('/');
    // "/opt/x" gives "/opt", "/x" gives "/", and a bare "x" gives the current folder.
    std::string folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    struct stat st;
    if (stat(folder.c_str(), &st) != 0) {
        why = "its folder " + folder + " cannot be examined";
        return false;
    }
    // Root is accepted as owner besides our own user.
    if (st.st_uid != geteuid() && st.st_uid != 0) {
        why = "its folder " + folder + " belongs to user " + std::to_string(st.st_uid);
        return false;
    }
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        why = "its folder " + folder + " can be written by other users";
        return false;
    }
    return true;
}

}  // namespace os
