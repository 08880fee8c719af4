#include "os/SharedFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>

namespace os {

namespace {

class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    int get() const { return m_fd; }

private:
    int m_fd;
};

// Reads until `count` bytes or the end of the file; false on an error.
bool ReadUpTo(int fd, std::string& bytes, size_t count) {
    bytes.resize(count);
    size_t done = 0;
    while (done < count) {
        ssize_t n = ::read(fd, bytes.data() + done, count - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    bytes.resize(done);
    return true;
}

}  // namespace

SharedFileRead ReadSharedFile(const std::string& path, uint32_t limit, std::string& bytes,
                              int* error) {
    bytes.clear();
    int ignored = 0;
    int& failure = error != nullptr ? *error : ignored;
    // Non-blocking, so that a FIFO at the path cannot hang the open; it is then refused as not
    // being a regular file, as Windows refuses a folder.
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    struct stat st;
    if (fd.get() < 0 || fstat(fd.get(), &st) != 0) {
        failure = errno;
        return SharedFileRead::kNotOpened;
    }
    if (!S_ISREG(st.st_mode)) {
        failure = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return SharedFileRead::kNotOpened;
    }
    uint64_t size = static_cast<uint64_t>(std::max<off_t>(st.st_size, 0));
    auto count = static_cast<size_t>(std::min<uint64_t>(size + 1, limit));
    try {
        if (!ReadUpTo(fd.get(), bytes, count)) {
            failure = errno;
            bytes.clear();
            return SharedFileRead::kReadFailed;
        }
    } catch (const std::bad_alloc&) {
        failure = ENOMEM;
        bytes.clear();
        return SharedFileRead::kReadFailed;
    }
    return SharedFileRead::kRead;
}

}  // namespace os
