// A module for orvane-host's own test: while it is loaded, a thread of it starts a child that
// exits at once, every 100 ms, as the real module does when it starts the café client. The host
// gets the SIGCHLD of each. Like the module's threads, the thread blocks every signal. Plain
// pthreads: no C++ object whose construction or destruction could fall outside the load.
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>

namespace {

std::atomic<bool> g_stop{false};
pthread_t g_thread;
bool g_started = false;

void* Run(void*) {
    while (!g_stop) {
        pid_t child = fork();
        if (child == 0) {
            _exit(0);
        }
        if (child > 0) {
            waitpid(child, nullptr, 0);
        }
        usleep(100000);
    }
    return nullptr;
}

__attribute__((constructor)) void OnLoad() {
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    g_started = pthread_create(&g_thread, nullptr, Run, nullptr) == 0;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

__attribute__((destructor)) void OnUnload() {
    g_stop = true;
    if (g_started) {
        pthread_join(g_thread, nullptr);
    }
}

}  // namespace
