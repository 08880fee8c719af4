#include "os/NamedEvent.h"

#include <errno.h>
#include <fcntl.h>
#include <semaphore.h>

// The Linux form is a POSIX named semaphore ("/" and the event's name, in /dev/shm). A wait
// consumes every post made so far, so that posts made during a rebuild lead to one more rebuild,
// as with an auto-reset event. The semaphore is removed when the event is closed.
namespace os {

namespace {

sem_t* Sem(uintptr_t handle) {
    return reinterpret_cast<sem_t*>(handle);
}

std::string SemName(const std::string& name) {
    return "/" + name;
}

}  // namespace

bool NamedEvent::Create(const std::string& name) {
    Close();
    sem_t* sem = sem_open(SemName(name).c_str(), O_CREAT, 0600, 0);
    if (sem == SEM_FAILED) {
        return false;
    }
    m_handle = reinterpret_cast<uintptr_t>(sem);
    m_name = name;
    return true;
}

void NamedEvent::Signal() {
    if (IsOpen()) {
        sem_post(Sem(m_handle));
    }
}

void NamedEvent::Wait() {
    if (!IsOpen()) {
        return;
    }
    while (sem_wait(Sem(m_handle)) != 0 && errno == EINTR) {
    }
    while (sem_trywait(Sem(m_handle)) == 0) {
    }
}

void NamedEvent::Close() {
    if (IsOpen()) {
        sem_close(Sem(m_handle));
        sem_unlink(SemName(m_name).c_str());
        m_handle = 0;
    }
}

bool SignalNamedEvent(const std::string& name) {
    sem_t* sem = sem_open(SemName(name).c_str(), 0);
    if (sem == SEM_FAILED) {
        return false;
    }
    sem_post(sem);
    sem_close(sem);
    return true;
}

}  // namespace os
