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
        if (MbsICmp(entry.exeName.c_str(), exeName.c_str()) != 0) {
            continue;
        }
        // Only a process of the module's own user and session is the client: another user's
        // program of that name would have its files read and be started with our rights.
        std::string why;
        if (!processes.IsOwn(entry.pid, why)) {
            ORVANE_TRACE("%s (process %u) not taken: %s", exeName.c_str(), entry.pid, why.c_str());
            continue;
        }
        // The first own match decides, even when its path cannot be had; one whose folder
        // others can write is passed over, since they could put their own files in it.
        CString path = processes.ExePath(entry.pid);
        if (!path.empty() && !processes.InPrivateFolder(path, why)) {
            ORVANE_TRACE("%s (process %u) not taken: %s", path.c_str(), entry.pid, why.c_str());
            continue;
        }
        return path;
    }
    return {};
}

CString GetClientFolder(IProcessSource& processes) {
    return FolderOf(FindProcessExePath(kClientExeName, processes));
}

CString FolderOf(const CString& path) {
    const char* separator = MbsRChr(path.c_str(), static_cast<unsigned char>(os::PathSeparator()));
    if (separator == nullptr) {
        return {};
    }
    return path.substr(0, static_cast<size_t>(separator - path.c_str()));
}

void DetermineClientVersion(IProcessSource& processes) {
    DetermineClientVersionOf(FindProcessExePath(kClientExeName, processes));
}

void DetermineClientVersionOf(const CString& exe) {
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
