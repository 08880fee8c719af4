/*
 * Picks a folder that only the current user can enter, trying the environment first and the home
 * folder second. Both candidates must pass the same check, and an empty string means neither did.
 */
#include "os/posix/RuntimeFolder.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "os/Environment.h"

namespace os {

namespace {

bool IsPrivateFolder(const std::string& path) {
    struct stat st;
    // lstat does not follow a link at the final name, so a symbolic link fails S_ISDIR.
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
           (st.st_mode & 0777) == 0700;
}

std::string HomeFolder() {
    auto home = GetPathEnv("HOME");
    if (home && !home->empty()) {
        return *home;
    }
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr || found->pw_dir == nullptr) {
        return {};
    }
    return found->pw_dir;
}

}  // namespace

std::string RuntimeFolder() {
    auto runtime = GetPathEnv("XDG_RUNTIME_DIR");
    if (runtime && !runtime->empty() && IsPrivateFolder(*runtime)) {
        return *runtime;
    }
    std::string home = HomeFolder();
    if (home.empty()) {
        return {};
    }
    std::string folder = home + "/.orvane";
    // The result is ignored because an existing folder also fails here; the check below decides.
    mkdir(folder.c_str(), 0700);
    return IsPrivateFolder(folder) ? folder : std::string();
}

}  // namespace os
