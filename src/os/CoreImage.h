#pragma once

#include <cstdint>

// The module as two images (Windows): the host-facing image that the host loads and frees, and
// the core that does the work. The host-facing image's attach starts one bootstrap thread, which
// loads the core from the host-facing image's own folder, hands it a stop through the core's one
// export and leaves; the host-facing image's detach only sets that stop. The core's threads keep
// the core mapped until the last of them has left, so no one ever waits under the loader's lock.
namespace os {

// The core's one export: takes the stop (the core keeps a handle of its own) and starts the
// core's life; nonzero when it runs.
using CoreEntry = int (*)(uintptr_t stop);

// Host-facing image: makes the stop and starts the bootstrap thread, which loads `coreFile` (a
// file name) from this image's folder and calls its export `entryName`. False when nothing could
// be started. Waits for nothing.
bool StartCoreImage(const wchar_t* coreFile, const char* entryName);
// Host-facing image: sets the stop, for a core that is running or still to be started. Waits
// for nothing.
void SetCoreStop();

// Core: a handle of its own on the stop handed over, 0 when it cannot be had.
uintptr_t AdoptCoreStop(uintptr_t stop);
// Core: waits until the stop of that handle is set, then closes the handle.
void WaitForCoreStop(uintptr_t adopted);

}  // namespace os
