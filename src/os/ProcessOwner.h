#pragma once

#include <cstdint>
#include <string>

namespace os {

// Whether the process runs as this process's own user and in its own logon session. False when
// it does not or cannot be told, with the reason in `why`.
bool IsOwnProcess(uint32_t pid, std::string& why);

// Whether no user but this process's own (and the system's administrator) can change the program
// `path`: on Linux the file itself and every folder up to the root. False otherwise, with the
// reason in `why`.
bool FolderIsPrivate(const std::string& path, std::string& why);

}  // namespace os
