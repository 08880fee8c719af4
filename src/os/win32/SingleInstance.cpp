#include "os/SingleInstance.h"

#include <windows.h>

// The name is a mutex of the logon session, created owned. Its handle is never closed, not even
// when the module is unloaded, so that the name stays taken until the process ends.
namespace os {

namespace {

HANDLE g_mutex = nullptr;

}  // namespace

bool TakeSingleInstance(const std::string& name) {
    HANDLE mutex = CreateMutexA(nullptr, TRUE, name.c_str());
    if (mutex == nullptr) {
        return false;
    }
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        return false;
    }
    g_mutex = mutex;
    return true;
}

void ReleaseSingleInstance() {
    // The last handle closed, the name is gone, whichever thread owned the mutex.
    if (g_mutex != nullptr) {
        CloseHandle(g_mutex);
        g_mutex = nullptr;
    }
}

}  // namespace os
