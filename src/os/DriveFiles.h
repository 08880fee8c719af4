#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace os {

// Where a file kept in the same folder on each of the drives C:, D: and E: is looked for: one
// path per drive, in that order. `folder` is written with '\' and starts and ends with one.
// Windows: "C:" + folder + fileName and so on. Linux: the folders named by ORVANE_DRIVE_C,
// ORVANE_DRIVE_D and ORVANE_DRIVE_E stand in for the drives; an unset or empty variable leaves
// its drive out, except that C: is "/" then.
std::vector<std::string> DriveFilePaths(std::string_view folder, std::string_view fileName);

// Where those drives come from, in words for a person: "the drives C:, D: and E:", or on Linux
// the variables that stand in for them and their values.
std::string DriveFilesOrigin();

}  // namespace os
