#include "os/ProcessList.h"

// <tlhelp32.h> needs the types of <windows.h>, so it comes after it.
#include <windows.h>

#include <tlhelp32.h>

#include <cstring>

// The Toolhelp snapshots, in their ANSI form.
namespace os {

namespace {

std::string FixedText(const char* text, size_t capacity) {
    return std::string(text, strnlen(text, capacity));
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
    if (snapshot == INVALID_HANDLE_VALUE) {
        return {};
    }
    // The first module is the process's own executable.
    MODULEENTRY32 module{};
    module.dwSize = sizeof module;
    std::string path;
    if (Module32First(snapshot, &module)) {
        path = FixedText(module.szExePath, sizeof module.szExePath);
    }
    CloseHandle(snapshot);
    return path;
}

}  // namespace os
