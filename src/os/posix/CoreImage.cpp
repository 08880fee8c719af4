#include "os/CoreImage.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "BasePlatform/Trace.h"

namespace os {

namespace {

// Host-facing object: the stop of this load (an eventfd), -1 once it has been set.
int g_stop = -1;

// Core: the stop being waited for (-1 when none), and whether the process is ending, when
// every wait for a stop gives way.
std::mutex g_waitLock;
int g_waiting = -1;
bool g_ending = false;
void (*g_beforeTeardown)() = nullptr;

void Signal(int fd) {
    uint64_t one = 1;
    while (write(fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

// The full path of `file` in the folder of the object that holds this code; empty when it
// cannot be had.
std::string BesideThisObject(const std::string& file) {
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&BesideThisObject), &info) == 0 ||
        info.dli_fname == nullptr) {
        return {};
    }
    std::string path = info.dli_fname;
    size_t folderEnd = path.rfind('/');
    return folderEnd == std::string::npos ? std::string() : path.substr(0, folderEnd + 1) + file;
}

void EndingProcess() {
    {
        std::lock_guard<std::mutex> hold(g_waitLock);
        g_ending = true;
        if (g_waiting >= 0) {
            Signal(g_waiting);
        }
    }
    g_beforeTeardown();
}

}  // namespace

bool StartCoreImage(const char* coreName, const char* entryName) {
    g_stop = eventfd(0, EFD_CLOEXEC);
    if (g_stop < 0) {
        ORVANE_TRACE("cannot make the core's stop: %s", std::strerror(errno));
        return false;
    }
    // By its full path beside this object: no search path of the host can hand us a different
    // core. Loaded here, in the constructor, rather than from a thread of this object, which
    // would have to unload the code it runs. The core is linked "nodelete": the dlclose below
    // only drops this load's count.
    std::string path = BesideThisObject(std::string("lib") + coreName + ".so");
    void* core = path.empty() ? nullptr : dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (core == nullptr) {
        ORVANE_TRACE("cannot load the core %s: %s", path.c_str(), dlerror());
    } else {
        auto entry = reinterpret_cast<CoreEntry>(dlsym(core, entryName));
        bool started = entry != nullptr && entry(static_cast<uintptr_t>(g_stop)) != 0;
        dlclose(core);
        if (started) {
            return true;
        }
        ORVANE_TRACE("the core %s did not start", path.c_str());
    }
    close(g_stop);
    g_stop = -1;
    return false;
}

void SetCoreStop() {
    if (g_stop >= 0) {
        Signal(g_stop);
        close(g_stop);
        g_stop = -1;
    }
}

uintptr_t AdoptCoreStop(uintptr_t stop) {
    // Never descriptor 0, which would read as "none".
    int adopted = fcntl(static_cast<int>(stop), F_DUPFD_CLOEXEC, 1);
    return adopted < 0 ? 0 : static_cast<uintptr_t>(adopted);
}

void WaitForCoreStop(uintptr_t adopted) {
    int stop = static_cast<int>(adopted);
    bool ending = false;
    {
        std::lock_guard<std::mutex> hold(g_waitLock);
        ending = g_ending;
        g_waiting = ending ? -1 : stop;
    }
    pollfd wait{stop, POLLIN, 0};
    while (!ending && poll(&wait, 1, -1) < 0 && errno == EINTR) {
    }
    {
        std::lock_guard<std::mutex> hold(g_waitLock);
        g_waiting = -1;
    }
    close(stop);
}

void AtProcessEnd(void (*build)(), void (*beforeTeardown)()) {
    build();
    g_beforeTeardown = beforeTeardown;
    // Registered after the core's own objects were built, so it runs before they are torn
    // down.
    if (std::atexit(EndingProcess) != 0) {
        ORVANE_TRACE("cannot hook the end of the process: its end may meet the module running");
    }
}

}  // namespace os
