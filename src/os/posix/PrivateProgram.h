#pragma once

#include <string>

namespace os {

// Opens the program at the absolute `path` as an O_PATH descriptor (close-on-exec), walking
// from the root one name at a time without following symbolic links. Every folder on the way
// and the program itself must belong to this process's effective user or to root, and none may
// be writable by group or others, except a folder with the sticky bit (as /tmp), where others
// cannot rename or remove what is ours; the program must be a regular file. Otherwise -1, with
// the reason in `why`. Starting the program from the descriptor (execveat) starts exactly the
// file that was checked, whatever is renamed afterwards.
int OpenPrivateProgram(const std::string& path, std::string& why);

}  // namespace os
