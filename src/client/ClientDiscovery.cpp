#include "client/ClientDiscovery.h"

#include "BasePlatform/Trace.h"
#include "os/Path.h"

int32_t g_nClientMajorVersion = 0;

CString FindProcessExePath(const CString& exeName, IProcessSource& processes) {
    std::vector<os::ProcessEntry> list;
    if (!processes.List(list)) {
        ORVANE_TRACE("no process list");
        return {};
    }
    for (const os::ProcessEntry& entry : list) {
        if (MbsICmp(entry.exeName.c_str(), exeName.c_str()) == 0) {
            // The first match decides, even when its path cannot be had.
            return processes.ExePath(entry.pid);
        }
    }
    return {};
}

CString GetClientFolder(IProcessSource& processes) {
    CString path = FindProcessExePath(kClientExeName, processes);
    const char* separator = MbsRChr(path.c_str(), static_cast<unsigned char>(os::PathSeparator()));
    if (separator == nullptr) {
        return {};
    }
    return path.substr(0, static_cast<size_t>(separator - path.c_str()));
}

void DetermineClientVersion(IProcessSource& processes) {
    CString exe = FindProcessExePath(kClientExeName, processes);
    CString version = exe.empty() ? CString() : GetProductVersion(exe);
    g_nClientMajorVersion = MajorVersionOf(version);
    ORVANE_TRACE("client %s version \"%s\" major %d", exe.c_str(), version.c_str(),
                 g_nClientMajorVersion);
}

int32_t MajorVersionOf(const CString& productVersion) {
    if (productVersion.empty()) {
        return 0;
    }
    switch (productVersion[0]) {
        case '7':
            return 7;
        case '8':
            return 8;
        default:
            return 0;
    }
}
