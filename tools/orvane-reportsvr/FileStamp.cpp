/*
 * Takes the identity, size, times and kind of a file from lstat or fstat and packs them into a
 * FileStamp. Both StampOf overloads go through FromStat, so stamps taken by path and by descriptor
 * compare field by field.
 */
#include "orvane-reportsvr/FileStamp.h"

#include <sys/stat.h>

#include <ctime>

namespace {

int64_t Ns(const timespec& t) {
    // Widened before multiplying; 1 s and 500000000 ns give 1500000000.
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

FileStamp FromStat(const struct stat& st) {
    FileStamp stamp;
    stamp.device = st.st_dev;
    stamp.inode = st.st_ino;
    stamp.size = st.st_size;
    stamp.modifiedNs = Ns(st.st_mtim);
    stamp.changedNs = Ns(st.st_ctim);
    stamp.regular = S_ISREG(st.st_mode);
    stamp.symlink = S_ISLNK(st.st_mode);
    return stamp;
}

}  // namespace

std::optional<FileStamp> StampOf(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) {
        return std::nullopt;
    }
    return FromStat(st);
}

std::optional<FileStamp> StampOf(int fd) {
    struct stat st {};
    // Describes the file the descriptor holds, even if another was since renamed over its path.
    if (fstat(fd, &st) != 0) {
        return std::nullopt;
    }
    return FromStat(st);
}

int64_t FileClockNowNs() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return Ns(now);
}
