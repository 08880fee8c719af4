#pragma once

#include <cstdint>

// The module as two images: the host-facing image that the host loads and frees, and the core
// that does the work. The host-facing image's load hands the core a stop through the core's one
// export; its unload only sets that stop, waiting for nothing, so no one ever waits under the
// loader's lock (the host's FreeLibrary or dlclose holds it). The core stops on a thread of its
// own and its code stays mapped while any of its threads runs:
// - Windows: the host-facing image's attach starts one bootstrap thread, which loads the core
//   from the host-facing image's folder and leaves; each thread of the core holds a reference
//   on the core and drops it as it leaves, the last one unloading it.
// - Linux: the host-facing object's constructor loads the core from its own folder. A thread
//   cannot drop the last reference on the code it runs and return, so the core is never
//   unloaded (it is linked "nodelete"): a later load of the host-facing object starts it again.
namespace os {

// The core's one export, marked so by this.
#if defined(_WIN32)
#define ORVANE_CORE_EXPORT extern "C" __declspec(dllexport)
#else
#define ORVANE_CORE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

// The core's one export: takes the stop (the core keeps a handle of its own) and starts the
// core's life; nonzero when it runs.
using CoreEntry = int (*)(uintptr_t stop);

// Host-facing image: makes the stop and has the core `coreName` (the image's name without the
// platform's prefix and extension) loaded from this image's folder and its export `entryName`
// called. False when nothing could be started. Waits for nothing.
bool StartCoreImage(const char* coreName, const char* entryName);
// Host-facing image: sets the stop, for a core that is running or still to be started. Waits
// for nothing.
void SetCoreStop();

// Core: a handle of its own on the stop handed over, 0 when it cannot be had.
uintptr_t AdoptCoreStop(uintptr_t stop);
// Core: waits until the stop of that handle is set, or the process ends (see AtProcessEnd),
// then closes the handle.
void WaitForCoreStop(uintptr_t adopted);

// Core: `beforeTeardown` runs when the process ends normally (exit) with the core mapped, on
// the ending thread, before the core's own objects are torn down; from then on every
// WaitForCoreStop returns at once. On Linux the module's threads still run at that point, and
// `beforeTeardown` stops them; `build` is called first, to build the objects those threads use
// (objects built after the hook would be torn down before it runs). Windows has ended every
// other thread before its teardown, and does nothing. Called once.
void AtProcessEnd(void (*build)(), void (*beforeTeardown)());

}  // namespace os
