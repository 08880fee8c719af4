/*
 * Builds one candidate path per drive, in a fixed order, without checking that any of them exists.
 */
#include "os/DriveFiles.h"

#include <cstdio>

namespace os {

std::vector<std::string> DriveFilePaths(std::string_view folder, std::string_view fileName) {
    std::string folderText(folder);
    std::string nameText(fileName);
    std::vector<std::string> paths;
    for (char letter : {'C', 'D', 'E'}) {
        char path[260];
        // Nothing is put between the parts: "\a\" and "b.txt" give "C:\a\b.txt", so the folder
        // must bring both of its backslashes.
        int n = std::snprintf(path, sizeof path, "%c:%s%s", letter, folderText.c_str(),
                              nameText.c_str());
        // A cut path would name another file.
        if (n > 0 && static_cast<size_t>(n) < sizeof path) {
            paths.emplace_back(path);
        }
    }
    return paths;
}

std::string DriveFilesOrigin() {
    return "the drives C:, D: and E:, in that order";
}

}  // namespace os
