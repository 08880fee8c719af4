// The entry points of libOrvaneDetect.so: loading is the attach and unloading (or the end of the
// process) the detach. A constructor cannot refuse a load, so a refused copy stays loaded and
// idle. Both run after the module's own objects are built (they are built earlier, see
// ORVANE_MODULE_GLOBAL) and before they are torn down.
#include "module/Module.h"

namespace {

__attribute__((constructor)) void OnLoad() {
    // Nothing to refuse to: a refused copy is already idle.
    if (module::TakeInstance()) {
        module::Start();
    }
}

__attribute__((destructor)) void OnUnload() {
    module::Stop();
    module::ReleaseInstanceForTest();
}

}  // namespace
