#pragma once

#include <string>
#include <vector>

namespace os {

// Starts the program at `exePath` and lets it go: nothing waits for it, no handle to it is kept,
// and it inherits no handle of the host. The program is named explicitly and never searched
// for. Windows passes `commandLine`; Linux passes `args` as the argument list, without a shell.
// False when the start failed.
bool LaunchDetached(const std::string& exePath, const std::string& commandLine,
                    const std::vector<std::string>& args);

}  // namespace os
