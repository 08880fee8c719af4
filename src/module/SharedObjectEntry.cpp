// The entry points of libOrvaneDetect.so, the object the host loads and unloads: loading is the
// attach and unloading (or the end of the process) the detach. Both run under the loader's
// lock, so they wait for nothing: the constructor takes the single-instance name (kept for the
// host process's life) and has the core loaded and started; the destructor only sets the core's
// stop. The core stops on a thread of its own (os/CoreImage.h). A constructor cannot refuse a
// load, so a refused copy stays loaded and idle.
#include "BasePlatform/Trace.h"
#include "module/CoreFile.h"
#include "module/Module.h"
#include "os/CoreImage.h"

namespace {

__attribute__((constructor)) void OnLoad() {
    if (module::TakeInstance() && !os::StartCoreImage(module::kCoreName, module::kCoreEntry)) {
        ORVANE_TRACE("cannot start the start-up thread");
    }
}

__attribute__((destructor)) void OnUnload() {
    os::SetCoreStop();
    module::ReleaseInstanceForTest();
}

}  // namespace
