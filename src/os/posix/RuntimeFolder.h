#pragma once

#include <string>

namespace os {

// The user's private folder for the module's lock file and event: $XDG_RUNTIME_DIR when it is a
// folder of the user's own with mode 0700, else the folder .orvane in the user's home, made with
// mode 0700 when missing and taken only when it is the user's own and private; when another user
// holds that name, .orvane-UID-1 and two more after it are tried the same way. Empty when there
// is none: another user must never be able to make or hold these names. Each name refused is
// traced with the reason.
std::string RuntimeFolder();

}  // namespace os
