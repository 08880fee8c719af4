// How a thread of the module ends on Windows.
//
// The host may unload the module at any moment. A thread that merely returned could find its
// image gone under it, and no thread may be waited for from DllMain, where the loader's lock is
// held. So every thread holds a reference on the image its code lives in:
// - Start takes the reference (GetModuleHandleExW on an address of this image) before
//   CreateThread, so the image stays mapped however early the unload comes.
// - The thread runs the routine and leaves through FreeLibraryAndExitThread: the reference goes
//   with the thread, and the code that drops it is the system's, not ours. The last thread to
//   leave takes the image away.
// - Join waits for the thread's handle. It is called by the module's own threads only, never
//   from DllMain, so it needs no time-out, and no thread is ever ended by force.
// - A detached thread (the core's life, the last to leave) is followed by a reaper: the C++
//   runtime's per-thread data (winpthread's event and thread handle) is freed in the thread's
//   detach notification, which an image that went with the thread's own FreeLibrary no longer
//   gets. The reaper, which calls nothing but the system, waits until the thread has gone and
//   then drops the image's last reference itself.

#include "os/Thread.h"

#include <windows.h>

#include <new>

#include "BasePlatform/Trace.h"

namespace os {

namespace {

struct StartInfo {
    Thread::Routine routine;
    void* arg;
    HMODULE image;
};

HANDLE Handle(uintptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

DWORD WINAPI Trampoline(void* p) {
    StartInfo start = *static_cast<StartInfo*>(p);
    delete static_cast<StartInfo*>(p);
    // An exception must not end the host; the routine is done either way.
    try {
        start.routine(start.arg);
    } catch (...) {
        ORVANE_TRACE("a thread's routine ended by an exception");
    }
    FreeLibraryAndExitThread(start.image, 0);
}

// A new thread of the image that holds this code, holding its own reference on the image; null
// when it cannot be started.
HANDLE StartHolding(Thread::Routine routine, void* arg) {
    HMODULE image = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                            reinterpret_cast<LPCWSTR>(reinterpret_cast<void*>(&Trampoline)),
                            &image)) {
        return nullptr;
    }
    auto* start = new (std::nothrow) StartInfo{routine, arg, image};
    HANDLE thread =
        start != nullptr ? CreateThread(nullptr, 0, Trampoline, start, 0, nullptr) : nullptr;
    if (thread == nullptr) {
        delete start;
        // Not the last reference: the caller runs in the image.
        FreeLibrary(image);
    }
    return thread;
}

// Holds a reference of its own, taken by its creator; `thread` is the detached thread's handle.
DWORD WINAPI Reaper(void* thread) {
    WaitForSingleObject(static_cast<HANDLE>(thread), INFINITE);
    CloseHandle(static_cast<HANDLE>(thread));
    HMODULE image = nullptr;
    GetModuleHandleExW(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        reinterpret_cast<LPCWSTR>(reinterpret_cast<void*>(&Reaper)), &image);
    FreeLibraryAndExitThread(image, 0);
}

}  // namespace

Thread::~Thread() {
    Join();
}

bool Thread::Start(Routine routine, void* arg) {
    if (IsStarted()) {
        return false;
    }
    HANDLE thread = StartHolding(routine, arg);
    if (thread == nullptr) {
        return false;
    }
    m_handle = reinterpret_cast<uintptr_t>(thread);
    return true;
}

bool Thread::StartDetached(Routine routine, void* arg) {
    HMODULE image = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                            reinterpret_cast<LPCWSTR>(reinterpret_cast<void*>(&Reaper)), &image)) {
        return false;
    }
    HANDLE thread = StartHolding(routine, arg);
    HANDLE reaper =
        thread != nullptr ? CreateThread(nullptr, 0, Reaper, thread, 0, nullptr) : nullptr;
    if (reaper == nullptr) {
        // Not the last reference: the caller runs in the image. A thread already started is
        // only left without its reaper.
        if (thread != nullptr) {
            CloseHandle(thread);
        }
        FreeLibrary(image);
        return thread != nullptr;
    }
    CloseHandle(reaper);
    return true;
}

bool Thread::IsCurrent() const {
    return IsStarted() && GetThreadId(Handle(m_handle)) == GetCurrentThreadId();
}

void Thread::Join() {
    if (!IsStarted() || IsCurrent()) {
        return;
    }
    HANDLE thread = Handle(m_handle);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    m_handle = 0;
}

}  // namespace os
