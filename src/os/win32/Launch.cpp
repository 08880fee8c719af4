#include "os/Launch.h"

#include <windows.h>

namespace os {

bool LaunchDetached(const std::string& exePath, const std::string& commandLine,
                    const std::vector<std::string>&) {
    // CreateProcess may write into the command line, so it gets a copy of its own. Naming the
    // program keeps CreateProcess from searching the command line for one.
    std::vector<char> line(commandLine.begin(), commandLine.end());
    line.push_back('\0');
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(exePath.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        return false;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

}  // namespace os
