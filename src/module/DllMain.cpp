// The entry point of OrvaneDetect.dll. The loader calls it while holding its lock: the attach
// only takes the single-instance mutex and starts the start-up thread, which does the real work
// once the loader is done.
//
// The types are spelled out (BOOL is int, DWORD unsigned long, HINSTANCE and LPVOID pointers)
// because the platform's headers belong in src/os/win32/ only.
#include "module/Module.h"

namespace {

constexpr unsigned long kProcessDetach = 0;
constexpr unsigned long kProcessAttach = 1;

}  // namespace

extern "C" int __stdcall DllMain(void* /*instance*/, unsigned long reason, void* reserved) {
    switch (reason) {
        case kProcessAttach:
            return module::OnProcessAttach() ? 1 : 0;
        case kProcessDetach:
            // A non-null reserved value: the process is ending, not the module being unloaded.
            module::OnProcessDetach(reserved != nullptr);
            return 1;
        default:
            return 1;
    }
}
