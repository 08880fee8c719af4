#include "os/ProcessList.h"

// <tlhelp32.h> needs the types of <windows.h>, so it comes after it.
#include <windows.h>

#include <tlhelp32.h>

#include <cstring>

#include "BasePlatform/Trace.h"

// The Toolhelp snapshots, in their ANSI form.
namespace os {

namespace {

std::string FixedText(const char* text, size_t capacity) {
    return std::string(text, strnlen(text, capacity));
}

// The process's image path through an open handle; empty (with the error set) on failure.
std::string ProcessImagePath(uint32_t pid) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (process == nullptr) {
        return {};
    }
    char buffer[MAX_PATH];
    DWORD size = sizeof buffer;
    std::string path;
    if (QueryFullProcessImageNameA(process, 0, buffer, &size)) {
        path.assign(buffer, size);
    }
    DWORD error = GetLastError();
    CloseHandle(process);
    SetLastError(error);
    return path;
}

}  // namespace

bool ListProcesses(std::vector<ProcessEntry>& out) {
    out.clear();
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return false;
    }
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot, &entry); more;
         more = Process32Next(snapshot, &entry)) {
        out.push_back({entry.th32ProcessID, FixedText(entry.szExeFile, sizeof entry.szExeFile)});
    }
    CloseHandle(snapshot);
    return true;
}

std::string ProcessExePath(uint32_t pid) {
    // TH32CS_SNAPMODULE32 adds the 32-bit modules when a 64-bit process looks at a 32-bit one.
    // ERROR_BAD_LENGTH means that the module list changed while it was read; the documented
    // answer is to ask again.
    HANDLE snapshot = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 5; ++attempt) {
        snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE | TH32CS_SNAPMODULE32, pid);
        if (snapshot != INVALID_HANDLE_VALUE || GetLastError() != ERROR_BAD_LENGTH) {
            break;
        }
    }
    DWORD snapshotError = ERROR_SUCCESS;
    if (snapshot == INVALID_HANDLE_VALUE) {
        snapshotError = GetLastError();
    } else {
        // The first module is the process's own executable.
        MODULEENTRY32 module{};
        module.dwSize = sizeof module;
        std::string path;
        if (Module32First(snapshot, &module)) {
            path = FixedText(module.szExePath, sizeof module.szExePath);
        } else {
            snapshotError = GetLastError();
        }
        CloseHandle(snapshot);
        if (!path.empty()) {
            ORVANE_TRACE("path of process %lu from its module list",
                         static_cast<unsigned long>(pid));
            return path;
        }
    }
    // A module list cannot be read across bitness (a 32-bit caller and a 64-bit process) and
    // not where the process's memory is out of reach; the system still knows the image's name,
    // and the limited right is granted where a module list is not.
    std::string path = ProcessImagePath(pid);
    if (path.empty()) {
        ORVANE_TRACE("no path for process %lu: module list error %lu, image name error %lu",
                     static_cast<unsigned long>(pid), static_cast<unsigned long>(snapshotError),
                     static_cast<unsigned long>(GetLastError()));
        return {};
    }
    ORVANE_TRACE("path of process %lu from its image name (module list error %lu)",
                 static_cast<unsigned long>(pid), static_cast<unsigned long>(snapshotError));
    return path;
}

}  // namespace os
