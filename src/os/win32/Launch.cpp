#include "os/Launch.h"

#include <windows.h>

#include "BasePlatform/Trace.h"
#include "os/ProcessOwner.h"

namespace os {

bool LaunchDetached(const std::string& exePath, const std::string& commandLine,
                    const std::vector<std::string>&) {
    // The program and its folder are checked again at each start: their access lists may have
    // changed since the client was found.
    std::string why;
    if (!FolderIsPrivate(exePath, why)) {
        ORVANE_TRACE("%s not started: %s", exePath.c_str(), why.c_str());
        return false;
    }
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
