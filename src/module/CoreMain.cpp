// The one export of OrvaneDetectCore.dll, which the host-facing image's bootstrap thread calls
// once it has loaded the core. The core's life runs on a thread of its own that holds the core
// mapped: it starts the module, waits for the host's unload, stops everything in order and
// leaves, and the last thread of the core to leave unloads it. The core's own detach waits for
// nothing (the C runtime's default entry point only tears down its objects).
#include <cstdint>
#include <mutex>

#include "module/Module.h"
#include "os/CoreImage.h"
#include "os/Thread.h"

namespace {

// One life at a time. A host that is let load the module again (a test setting, see
// DllMain.cpp) may do so while the last life still stops: the core is still mapped then, and the
// new life starts once the old one is done.
std::mutex g_life;

void LifeThreadProc(void* stop) {
    std::lock_guard<std::mutex> one(g_life);
    module::Start();
    os::WaitForCoreStop(reinterpret_cast<uintptr_t>(stop));
    module::Stop();
}

}  // namespace

extern "C" __declspec(dllexport) int OrvaneDetectCoreStart(uintptr_t stop) {
    uintptr_t adopted = os::AdoptCoreStop(stop);
    if (adopted == 0) {
        return 0;
    }
    if (!os::Thread::StartDetached(LifeThreadProc, reinterpret_cast<void*>(adopted))) {
        return 0;
    }
    return 1;
}
