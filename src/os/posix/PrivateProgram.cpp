#include "os/posix/PrivateProgram.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace os {

namespace {

enum class Kind { kFolderAbove, kOwnFolder, kProgram };

// Whether the file or folder open at `fd` (named `name`) is safe from other users. The sticky
// bit excuses only a folder above the program's own: what lies in its own folder (the data
// files) must be ours too.
bool Private(int fd, const std::string& name, Kind kind, std::string& why) {
    struct stat st;
    if (fstat(fd, &st) != 0) {
        why = name + " cannot be examined: " + std::strerror(errno);
        return false;
    }
    if (st.st_uid != geteuid() && st.st_uid != 0) {
        why = name + " belongs to user " + std::to_string(st.st_uid);
        return false;
    }
    if (kind == Kind::kProgram && !S_ISREG(st.st_mode)) {
        why = name + " is not a regular file";
        return false;
    }
    bool sticky = kind == Kind::kFolderAbove && (st.st_mode & S_ISVTX) != 0;
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && !sticky) {
        why = name + " can be written by other users";
        return false;
    }
    return true;
}

}  // namespace

int OpenPrivateProgram(const std::string& path, std::string& why) {
    if (path.empty() || path[0] != '/') {
        why = path + " is not an absolute path";
        return -1;
    }
    std::vector<std::string> names;
    for (size_t begin = 1; begin <= path.size();) {
        size_t end = std::min(path.find('/', begin), path.size());
        std::string component = path.substr(begin, end - begin);
        if (component == "..") {
            why = path + " climbs with ..";
            return -1;
        }
        if (!component.empty() && component != ".") {
            names.push_back(component);
        }
        begin = end + 1;
    }
    if (names.empty()) {
        why = path + " names a folder";
        return -1;
    }
    int fd = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        why = std::string("/ cannot be opened: ") + std::strerror(errno);
        return -1;
    }
    std::string name;
    for (size_t i = 0; i <= names.size(); ++i) {
        Kind kind = i == names.size()       ? Kind::kProgram
                    : i + 1 == names.size() ? Kind::kOwnFolder
                                            : Kind::kFolderAbove;
        if (!Private(fd, name.empty() ? "/" : name, kind, why)) {
            close(fd);
            return -1;
        }
        if (kind == Kind::kProgram) {
            return fd;
        }
        name += "/" + names[i];
        bool last = i + 1 == names.size();
        int flags = O_PATH | O_NOFOLLOW | O_CLOEXEC | (last ? 0 : O_DIRECTORY);
        int next = openat(fd, names[i].c_str(), flags);
        int error = errno;
        close(fd);
        if (next < 0) {
            why = name + (error == ELOOP || (error == ENOTDIR && !last)
                              ? std::string(" is a symbolic link or no folder")
                              : std::string(" cannot be opened: ") + std::strerror(error));
            return -1;
        }
        if (last) {
            struct stat st;
            // O_PATH with O_NOFOLLOW opens a symbolic link itself rather than failing.
            if (fstat(next, &st) == 0 && S_ISLNK(st.st_mode)) {
                close(next);
                why = name + " is a symbolic link";
                return -1;
            }
        }
        fd = next;
    }
    close(fd);
    return -1;
}

}  // namespace os
