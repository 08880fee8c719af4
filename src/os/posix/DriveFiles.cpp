#include "os/DriveFiles.h"

#include "os/Path.h"
#include "osbase/Environment.h"

namespace os {

std::vector<std::string> DriveFilePaths(std::string_view folder, std::string_view fileName) {
    struct Drive {
        const char* variable;
        const char* fallback;
    };
    std::vector<std::string> paths;
    for (const Drive& drive : {Drive{"ORVANE_DRIVE_C", "/"}, Drive{"ORVANE_DRIVE_D", nullptr},
                               Drive{"ORVANE_DRIVE_E", nullptr}}) {
        auto root = GetPathEnv(drive.variable);
        if (!root || root->empty()) {
            // Without a root, D: and E: add no path, while C: falls back to /, so the result holds
            // one to three paths.
            if (drive.fallback == nullptr) {
                continue;
            }
            root = drive.fallback;
        }
        // The folder brings its own leading separator.
        while (!root->empty() && root->back() == '/') {
            root->pop_back();
        }
        // A root of "/" has been trimmed to nothing by now: folder "\a\" and file "b" give "/a/b",
        // not "//a/b".
        paths.push_back(*root + NativePath(folder) + std::string(fileName));
    }
    return paths;
}

std::string DriveFilesOrigin() {
    std::string origin = "the drives C:, D: and E:, in that order (stand-ins:";
    const char* separator = " ";
    for (const char* variable : {"ORVANE_DRIVE_C", "ORVANE_DRIVE_D", "ORVANE_DRIVE_E"}) {
        auto root = GetPathEnv(variable);
        origin += separator;
        origin += variable;
        separator = ", ";
        if (root && !root->empty()) {
            origin += "=" + *root;
        } else {
            // Must agree with the fallbacks in DriveFilePaths, where C alone has one.
            origin += std::string(variable).back() == 'C' ? " unset, so /" : " unset";
        }
    }
    return origin + ")";
}

}  // namespace os
