// How a thread of the module ends on Windows.
//
// The module is a DLL that its host may unload at any time. The process detach of DllMain runs
// with the loader lock held, and after it returns the DLL's code is gone. A thread that simply
// returned from its start routine would leave through the C runtime's and winpthread's exit code
// (linked into this DLL) and through the thread-detach notifications, which wait for the loader
// lock: a join from DllMain would deadlock, and the exit code could run after the unload. So a
// thread of ours never leaves by itself:
// - Start creates it suspended with CreateThread, together with a manual-reset event, "parked".
// - The trampoline runs the routine. When the routine has returned, the trampoline sets
//   "parked" and, in the same call (SignalObjectAndWait), waits for its own thread handle,
//   which is signalled only once the thread has ended: the thread rests in the kernel, holds no
//   lock and runs no code of the module again.
// - Join, from any thread and from DllMain too, waits up to 10 s for "parked" and then ends the
//   thread with TerminateThread. A terminated thread sends no detach notifications, so it ends
//   without the loader lock. Join then waits for the thread handle and closes both handles.
// - A routine that has not returned within the 10 s (stuck, perhaps waiting for the loader lock
//   that Join's caller holds) is ended all the same, with a trace, so the host never hangs.
// - A thread that is already gone (the system ends every other thread before the process detach
//   at process exit) is joined at once: Join waits for its handle as well as for "parked".
// - Join on the thread itself does nothing.
// Termination leaves the few bytes of per-thread data of the C runtime and winpthread behind;
// the module starts a handful of threads in its life, so this is accepted.

#include "os/Thread.h"

#include <windows.h>

#include <new>

#include "BasePlatform/Trace.h"

namespace os {

namespace {

constexpr DWORD kParkTimeoutMs = 10000;
constexpr DWORD kEndTimeoutMs = 10000;

struct StartInfo {
    Thread::Routine routine;
    void* arg;
    HANDLE parked;
    HANDLE self;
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
    SignalObjectAndWait(start.parked, start.self, INFINITE, FALSE);
    return 0;
}

}  // namespace

Thread::~Thread() {
    Join();
}

bool Thread::Start(Routine routine, void* arg) {
    if (IsStarted()) {
        return false;
    }
    HANDLE parked = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (parked == nullptr) {
        return false;
    }
    auto* start = new (std::nothrow) StartInfo{routine, arg, parked, nullptr};
    if (start == nullptr) {
        CloseHandle(parked);
        return false;
    }
    HANDLE thread = CreateThread(nullptr, 0, Trampoline, start, CREATE_SUSPENDED, nullptr);
    if (thread == nullptr) {
        delete start;
        CloseHandle(parked);
        return false;
    }
    start->self = thread;
    m_handle = reinterpret_cast<uintptr_t>(thread);
    m_parked = reinterpret_cast<uintptr_t>(parked);
    ResumeThread(thread);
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
    HANDLE parked = Handle(m_parked);
    HANDLE ends[] = {parked, thread};
    if (WaitForMultipleObjects(2, ends, FALSE, kParkTimeoutMs) == WAIT_TIMEOUT) {
        ORVANE_TRACE("thread %lu did not finish its routine within %lu ms: ended by force",
                     GetThreadId(thread), kParkTimeoutMs);
    }
    TerminateThread(thread, 0);
    if (WaitForSingleObject(thread, kEndTimeoutMs) != WAIT_OBJECT_0) {
        ORVANE_TRACE("thread %lu has not ended within %lu ms of its termination",
                     GetThreadId(thread), kEndTimeoutMs);
    }
    CloseHandle(thread);
    CloseHandle(parked);
    m_handle = 0;
    m_parked = 0;
}

}  // namespace os
