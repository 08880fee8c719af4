#include "os/posix/RuntimeFolder.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "BasePlatform/Trace.h"
#include "osbase/Environment.h"

namespace os {

namespace {

// How many names in the home are tried: another user who can write the home's folder may have
// taken the first ones.
constexpr int kHomeNames = 4;

bool IsPrivateFolder(const std::string& path, std::string& why) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
        why = path + " cannot be made";
    } else if (!S_ISDIR(st.st_mode)) {
        why = path + " is no folder";
    } else if (st.st_uid != geteuid()) {
        why = path + " belongs to user " + std::to_string(st.st_uid);
    } else if ((st.st_mode & 0777) != 0700) {
        why = path + " can be reached by other users";
    } else {
        return true;
    }
    return false;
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
    std::string why;
    auto runtime = GetPathEnv("XDG_RUNTIME_DIR");
    if (runtime && !runtime->empty() && IsPrivateFolder(*runtime, why)) {
        return *runtime;
    }
    std::string home = HomeFolder();
    if (home.empty()) {
        ORVANE_TRACE("no private folder: no home folder");
        return {};
    }
    // The same names in the same order for every copy of the module, so that they all meet in
    // the first one that is ours.
    std::string uid = std::to_string(geteuid());
    for (int i = 0; i < kHomeNames; ++i) {
        std::string folder =
            home + "/.orvane" + (i == 0 ? "" : "-" + uid + "-" + std::to_string(i));
        mkdir(folder.c_str(), 0700);
        if (IsPrivateFolder(folder, why)) {
            return folder;
        }
        ORVANE_TRACE("private folder not taken: %s", why.c_str());
    }
    ORVANE_TRACE("no private folder in %s", home.c_str());
    return {};
}

}  // namespace os
