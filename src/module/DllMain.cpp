// The entry point of OrvaneDetect.dll, the image the host loads and frees. The loader calls it
// while holding its lock, so it waits for nothing: the attach takes the single-instance mutex
// (kept for the host process's life) and starts the thread that loads the core; the detach only
// sets the core's stop. The core stops on a thread of its own and is gone once its last thread
// has left.
//
// The types are spelled out (BOOL is int, DWORD unsigned long, HINSTANCE and LPVOID pointers)
// because the platform's headers belong in src/os/win32/ only.
#include "BasePlatform/Trace.h"
#include "module/CoreFile.h"
#include "module/Module.h"
#include "os/CoreImage.h"

namespace {

constexpr unsigned long kProcessDetach = 0;
constexpr unsigned long kProcessAttach = 1;

}  // namespace

extern "C" int __stdcall DllMain(void* /*instance*/, unsigned long reason, void* reserved) {
    switch (reason) {
        case kProcessAttach:
            if (!module::TakeInstance()) {
                return 0;
            }
            if (!os::StartCoreImage(module::kCoreName, module::kCoreEntry)) {
                ORVANE_TRACE("cannot start the start-up thread");
            }
            return 1;
        case kProcessDetach:
            // A non-null reserved value: the process is ending and its other threads are gone
            // already, so nothing is left to stop.
            if (reserved != nullptr) {
                ORVANE_TRACE("unloaded: the host process is ending");
            } else {
                os::SetCoreStop();
                module::ReleaseInstanceForTest();
            }
            return 1;
        default:
            return 1;
    }
}
