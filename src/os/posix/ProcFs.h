#pragma once

#include <cstdint>
#include <string>

// Small readers of /proc shared by the process list and the process snapshot.
namespace os::procfs {

std::string ReadLink(const std::string& path);
// At most `limit` bytes of a /proc file.
std::string ReadSmallFile(const std::string& path, size_t limit);
// The executable's file name; the kernel's short command name where the link cannot be read
// (a process of another user, a kernel thread). Empty when the process has ended. `procDir` is
// an open descriptor of /proc: the paths are looked up from it, not from the root.
std::string ExeNameOf(int procDir, uint32_t pid);
// Calls `visit(pid, procDir)` for each process, in the kernel's order, with the descriptor of
// /proc open while it lists it; false when /proc cannot be read.
template <typename Visit>
bool ForEachPid(Visit visit);

bool ParsePid(const char* name, uint32_t& pid);

}  // namespace os::procfs

#include <dirent.h>

#include <memory>

template <typename Visit>
bool os::procfs::ForEachPid(Visit visit) {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir("/proc"), closedir);
    if (!dir) {
        return false;
    }
    while (const dirent* entry = readdir(dir.get())) {
        uint32_t pid = 0;
        if (ParsePid(entry->d_name, pid)) {
            visit(pid, dirfd(dir.get()));
        }
    }
    return true;
}
