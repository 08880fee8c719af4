#include "os/NativeFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

// Linux has no share modes. The exclusive read open is made of three parts:
// - O_NONBLOCK and a regular-file check, so that a FIFO or device at the path can neither hang
//   the open nor be read. The flag stays: reads of a regular file do not heed it;
// - a write lease taken and dropped at once: the kernel grants it only while no other file
//   description is open on the file (for reading or writing), which is the check a Windows open
//   without sharing makes. A lease break in that instant raises the lease signal in this process;
//   it is set to SIGURG, which the default disposition ignores, because the default SIGIO would
//   end the host. Where leases are not available (a file of another user without CAP_LEASE, a
//   file system without leases) the check is skipped;
// - an exclusive flock held while the file is open, which keeps out every later opener that
//   asks for it, as our own opens do.
namespace os {

namespace {

int Fd(intptr_t handle) {
    return static_cast<int>(handle);
}

bool OthersHaveItOpen(int fd) {
    fcntl(fd, F_SETSIG, SIGURG);
    if (fcntl(fd, F_SETLEASE, F_WRLCK) == 0) {
        fcntl(fd, F_SETLEASE, F_UNLCK);
        return false;
    }
    return errno == EAGAIN || errno == EBUSY;
}

int OpenReadExclusive(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return -1;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flock(fd, LOCK_EX | LOCK_NB) != 0 ||
        OthersHaveItOpen(fd)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

bool NativeFile::Open(const std::string& path, Mode mode) {
    Close();
    int fd = -1;
    if (mode == Mode::kReadExclusive) {
        fd = OpenReadExclusive(path);
    } else {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0644);
    }
    if (fd < 0) {
        return false;
    }
    m_handle = fd;
    return true;
}

void NativeFile::Close() {
    if (IsOpen()) {
        ::close(Fd(m_handle));
        m_handle = kInvalid;
    }
}

int64_t NativeFile::Read(void* buffer, uint32_t count) {
    if (!IsOpen()) {
        return -1;
    }
    auto* p = static_cast<char*>(buffer);
    uint32_t done = 0;
    while (done < count) {
        ssize_t n = ::read(Fd(m_handle), p + done, count - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return -1;
        }
        if (n == 0) {
            break;
        }
        done += static_cast<uint32_t>(n);
    }
    return done;
}

bool NativeFile::Write(const void* buffer, uint32_t count) {
    if (!IsOpen()) {
        return false;
    }
    const auto* p = static_cast<const char*>(buffer);
    uint32_t done = 0;
    while (done < count) {
        ssize_t n = ::write(Fd(m_handle), p + done, count - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<uint32_t>(n);
    }
    return true;
}

int64_t NativeFile::Length() const {
    struct stat st;
    if (!IsOpen() || fstat(Fd(m_handle), &st) != 0) {
        return -1;
    }
    return st.st_size;
}

bool NativeFile::SetLength(uint64_t length) {
    return IsOpen() && ftruncate(Fd(m_handle), static_cast<off_t>(length)) == 0;
}

bool NativeFile::SeekToStart() {
    return IsOpen() && lseek(Fd(m_handle), 0, SEEK_SET) == 0;
}

bool ResetFileAttributes(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        return false;
    }
    return chmod(path.c_str(), (st.st_mode & 07777) | S_IRUSR) == 0;
}

}  // namespace os
