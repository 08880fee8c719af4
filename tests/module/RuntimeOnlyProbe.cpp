// A DLL linked as the module is, with its threads library, whose attach only takes a lock: the
// unload stress test measures with it what a load and an unload cost the host before the module
// does anything (under 32-bit Wine the i686 runtime gives the loading thread per-thread data of
// the threads library at each load, two handles that the unload does not give back).
#include <mutex>

namespace {

std::mutex g_lock;
int g_attaches = 0;

}  // namespace

// The types are spelled out, as in the module's own entry point.
extern "C" int __stdcall DllMain(void*, unsigned long reason, void*) {
    if (reason == 1) {
        std::lock_guard<std::mutex> guard(g_lock);
        ++g_attaches;
    }
    return 1;
}
