#include "os/NamedEvent.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "os/posix/RuntimeFolder.h"

// The Linux form is a FIFO in the user's private runtime folder, named after the event and the
// user id, so that no other user can make, hold or post it. A signal writes one byte; a wait
// blocks until a byte is there and then reads every byte, so that posts made during a rebuild
// lead to one more rebuild, as with an auto-reset event. The FIFO is opened for reading and
// writing, so it never reports an end, and is removed when the event is closed.
namespace os {

namespace {

std::string FifoPath(const std::string& name) {
    std::string folder = RuntimeFolder();
    if (folder.empty()) {
        return {};
    }
    return folder + "/" + name + "-" + std::to_string(geteuid()) + ".event";
}

// Opens an existing FIFO of ours at `path`, never following a link.
int OpenFifo(const std::string& path, int mode) {
    int fd = open(path.c_str(), mode | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode) || st.st_uid != geteuid()) {
        close(fd);
        return -1;
    }
    return fd;
}

void Post(int fd) {
    char byte = 1;
    // A full pipe already holds a wake: the post merges into it.
    while (write(fd, &byte, 1) < 0 && errno == EINTR) {
    }
}

}  // namespace

bool NamedEvent::Create(const std::string& name) {
    Close();
    std::string path = FifoPath(name);
    if (path.empty()) {
        return false;
    }
    // Made afresh and exclusively; a FIFO left by an earlier process of this user that ended
    // without closing its event is ours to replace, and an open one is shared, as a named event
    // is.
    int fd = OpenFifo(path, O_RDWR);
    if (fd < 0) {
        if (mkfifo(path.c_str(), 0600) != 0 && errno != EEXIST) {
            return false;
        }
        fd = OpenFifo(path, O_RDWR);
        if (fd < 0) {
            return false;
        }
    }
    m_handle = static_cast<uintptr_t>(fd) + 1;
    m_name = path;
    return true;
}

void NamedEvent::Signal() {
    if (IsOpen()) {
        Post(static_cast<int>(m_handle - 1));
    }
}

void NamedEvent::Wait() {
    if (!IsOpen()) {
        return;
    }
    int fd = static_cast<int>(m_handle - 1);
    pollfd p{fd, POLLIN, 0};
    while (poll(&p, 1, -1) < 0 && errno == EINTR) {
    }
    char bytes[64];
    while (read(fd, bytes, sizeof bytes) > 0) {
    }
}

void NamedEvent::Close() {
    if (IsOpen()) {
        close(static_cast<int>(m_handle - 1));
        unlink(m_name.c_str());
        m_handle = 0;
    }
}

bool SignalNamedEvent(const std::string& name) {
    std::string path = FifoPath(name);
    if (path.empty()) {
        return false;
    }
    // Only for writing: with no event open (no reader), the open fails and nothing is posted.
    int fd = OpenFifo(path, O_WRONLY);
    if (fd < 0) {
        return false;
    }
    Post(fd);
    close(fd);
    return true;
}

}  // namespace os
