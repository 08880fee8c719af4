#include "os/VersionInfo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "image/VersionBlock.h"
#include "image/VersionResource.h"

// There is no version API on Linux: the portable reader finds the block in the file. Only a few
// headers and the block itself are read, whatever the file's size.
namespace os {

namespace {

class FdByteSource final : public ByteSource {
public:
    FdByteSource(int fd, uint64_t size) : m_fd(fd), m_size(size) {}

    uint64_t Size() const override { return m_size; }

    bool ReadAt(uint64_t offset, void* out, size_t count) override {
        if (!RangeFits(offset, count, m_size)) {
            return false;
        }
        auto* p = static_cast<char*>(out);
        size_t done = 0;
        while (done < count) {
            ssize_t n = ::pread(m_fd, p + done, count - done, static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return false;
            }
            done += static_cast<size_t>(n);
        }
        return true;
    }

private:
    int m_fd;
    uint64_t m_size;
};

}  // namespace

std::vector<uint8_t> ReadFileVersionInfo(const std::string& path) {
    // O_NONBLOCK keeps a FIFO at the path from hanging the open; only regular files are read.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return {};
    }
    std::vector<uint8_t> block;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        try {
            FdByteSource source(fd, static_cast<uint64_t>(st.st_size));
            VersionResource found = ReadVersionResource(source);
            if (found.status == VersionResourceStatus::kFound) {
                block = std::move(found.block);
            }
        } catch (const std::bad_alloc&) {
            block.clear();
        }
    }
    ::close(fd);
    return block;
}

std::optional<std::vector<uint8_t>> QueryVersionValue(const std::vector<uint8_t>& block,
                                                      const std::string& subBlock) {
    try {
        std::optional<VersionValue> value = QueryVersionBlock(block, subBlock);
        if (!value) {
            return std::nullopt;
        }
        return std::move(value->bytes);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

}  // namespace os
