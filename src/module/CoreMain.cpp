// The one export of the core image, which the host-facing image calls once it has loaded the
// core (os/CoreImage.h). The core's life runs on a thread of its own: it starts the module,
// waits for the host's unload, stops everything in order and leaves. The core's own unload or
// teardown waits for nothing, except at a normal end of the process on Linux, where the
// module's threads still run and must stop before the core's objects go.
#include <atomic>
#include <cstdint>
#include <mutex>

#include "module/Module.h"
#include "os/CoreImage.h"
#include "os/Thread.h"

namespace {

// One life at a time. A host that is let load the module again (a test setting, see
// Instance.cpp) may do so while the last life still stops: the core is still mapped then, and
// the new life starts once the old one is done.
std::mutex g_life;
std::atomic<bool> g_hooked{false};

void LifeThreadProc(void* stop) {
    std::lock_guard<std::mutex> one(g_life);
    module::Start();
    os::WaitForCoreStop(reinterpret_cast<uintptr_t>(stop));
    module::Stop();
}

// The process is ending: the life under way has been told to stop; once it has, the lock is
// kept, so that no later life starts while the core's objects are torn down.
void BeforeTeardown() {
    g_life.lock();
}

}  // namespace

ORVANE_CORE_EXPORT int OrvaneDetectCoreStart(uintptr_t stop) {
    if (!g_hooked.exchange(true)) {
        os::AtProcessEnd(module::BuildSystemPorts, BeforeTeardown);
    }
    uintptr_t adopted = os::AdoptCoreStop(stop);
    if (adopted == 0) {
        return 0;
    }
    if (!os::Thread::StartDetached(LifeThreadProc, reinterpret_cast<void*>(adopted))) {
        return 0;
    }
    return 1;
}
