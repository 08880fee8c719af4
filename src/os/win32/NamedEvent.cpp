#include "os/NamedEvent.h"

#include <windows.h>

// An auto-reset event in the logon session's namespace: a wait consumes the one signal that
// any number of SetEvent calls leave.
namespace os {

namespace {

HANDLE Handle(uintptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

}  // namespace

bool NamedEvent::Create(const std::string& name) {
    Close();
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, name.c_str());
    if (event == nullptr || event == INVALID_HANDLE_VALUE) {
        return false;
    }
    m_handle = reinterpret_cast<uintptr_t>(event);
    return true;
}

void NamedEvent::Signal() {
    if (IsOpen()) {
        SetEvent(Handle(m_handle));
    }
}

void NamedEvent::Wait() {
    if (IsOpen()) {
        WaitForSingleObject(Handle(m_handle), INFINITE);
    }
}

void NamedEvent::Close() {
    if (IsOpen()) {
        CloseHandle(Handle(m_handle));
        m_handle = 0;
    }
}

bool SignalNamedEvent(const std::string& name) {
    HANDLE event = OpenEventA(EVENT_MODIFY_STATE, FALSE, name.c_str());
    if (event == nullptr) {
        return false;
    }
    SetEvent(event);
    CloseHandle(event);
    return true;
}

}  // namespace os
