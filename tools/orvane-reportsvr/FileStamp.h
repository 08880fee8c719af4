#pragma once

#include <cstdint>
#include <optional>
#include <string>

// What tells one version of a file from another without reading it: which file it is (device,
// inode: a file renamed over it is another) and what every write leaves behind (size,
// modification time, and the change time, which no program can set back).
struct FileStamp {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = 0;
    int64_t modifiedNs = 0;
    int64_t changedNs = 0;
    bool regular = false;
    bool symlink = false;

    bool operator==(const FileStamp&) const = default;
};

// The stamp of what is at `path` itself (a symbolic link is not followed); none when there is
// nothing there or it cannot be looked at.
std::optional<FileStamp> StampOf(const std::string& path);
// The stamp of an open file.
std::optional<FileStamp> StampOf(int fd);

// Now, on the clock that stamps files, in nanoseconds since 1970.
int64_t FileClockNowNs();
