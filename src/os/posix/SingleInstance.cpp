#include "os/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "os/Environment.h"

// Linux has no session-wide named mutex. The name is a lock file in the user's runtime folder
// ($XDG_RUNTIME_DIR, which belongs to the login session), else in a per-user folder under /tmp,
// held with an exclusive flock. The descriptor is never closed: like the mutex handle on
// Windows, it keeps the name taken for the life of the process. A flock belongs to its open file
// description, so a second load in the same process is refused as well.
namespace os {

namespace {

std::string LockFolder() {
    auto runtime = GetEnv("XDG_RUNTIME_DIR");
    if (runtime && !runtime->empty()) {
        return *runtime;
    }
    std::string folder = "/tmp/orvane-" + std::to_string(getuid());
    if (mkdir(folder.c_str(), 0700) != 0) {
        // An existing folder must be ours and private, or anyone could hold our name.
        struct stat st;
        if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() ||
            (st.st_mode & 077) != 0) {
            return {};
        }
    }
    return folder;
}

}  // namespace

bool TakeSingleInstance(const std::string& name) {
    std::string folder = LockFolder();
    if (folder.empty()) {
        return false;
    }
    std::string path = folder + "/" + name + ".lock";
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return false;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return false;
    }
    return true;
}

}  // namespace os
