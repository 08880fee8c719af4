#include "os/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "BasePlatform/Trace.h"
#include "os/posix/RuntimeFolder.h"

// Linux has no session-wide named mutex. The name is a lock file in the user's private runtime
// folder, held with an exclusive flock. The descriptor is never closed: like the mutex handle on
// Windows, it keeps the name taken for the life of the process. A flock belongs to its open file
// description, so a second load in the same process is refused as well.
namespace os {

namespace {

int g_lock = -1;

}  // namespace

bool TakeSingleInstance(const std::string& name) {
    std::string folder = RuntimeFolder();
    if (folder.empty()) {
        return false;
    }
    std::string path = folder + "/" + name + ".lock";
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        ORVANE_TRACE("cannot open the lock file %s: %s", path.c_str(), std::strerror(errno));
        return false;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return false;
    }
    g_lock = fd;
    return true;
}

void ReleaseSingleInstance() {
    if (g_lock >= 0) {
        close(g_lock);
        g_lock = -1;
    }
}

}  // namespace os
