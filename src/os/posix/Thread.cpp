#include "os/Thread.h"

#include <pthread.h>
#include <signal.h>

#include <new>

namespace os {

namespace {

struct StartInfo {
    Thread::Routine routine;
    void* arg;
    std::atomic<uintptr_t>* handle;
};

void* Trampoline(void* p) {
    StartInfo start = *static_cast<StartInfo*>(p);
    delete static_cast<StartInfo*>(p);
    // The same value Start stores: the thread knows itself before its routine runs.
    if (start.handle != nullptr) {
        start.handle->store(static_cast<uintptr_t>(pthread_self()));
    }
    start.routine(start.arg);
    return nullptr;
}

// A new thread of `routine`; `handle`, when given, learns it before the routine runs.
bool Create(Thread::Routine routine, void* arg, std::atomic<uintptr_t>* handle, pthread_t& thread) {
    auto* start = new (std::nothrow) StartInfo{routine, arg, handle};
    if (start == nullptr) {
        return false;
    }
    // The module's threads take no signals meant for the host.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    int rc = pthread_create(&thread, nullptr, Trampoline, start);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (rc != 0) {
        delete start;
        return false;
    }
    // Named, so that the module's threads can be told apart in the host (top -H, /proc), and
    // named by its creator before the creator goes on: a host that waits until no thread of that
    // name is left cannot miss one that has only just been made.
    pthread_setname_np(thread, "OrvaneDetect");
    return true;
}

}  // namespace

Thread::~Thread() {
    Join();
}

bool Thread::Start(Routine routine, void* arg) {
    if (IsStarted()) {
        return false;
    }
    pthread_t thread;
    if (!Create(routine, arg, &m_handle, thread)) {
        return false;
    }
    m_handle = static_cast<uintptr_t>(thread);
    return true;
}

bool Thread::StartDetached(Routine routine, void* arg) {
    pthread_t thread;
    if (!Create(routine, arg, nullptr, thread)) {
        return false;
    }
    pthread_detach(thread);
    return true;
}

bool Thread::IsCurrent() const {
    return IsStarted() && pthread_equal(static_cast<pthread_t>(m_handle), pthread_self()) != 0;
}

void Thread::Join() {
    if (!IsStarted() || IsCurrent()) {
        return;
    }
    pthread_join(static_cast<pthread_t>(m_handle), nullptr);
    m_handle = 0;
}

}  // namespace os
