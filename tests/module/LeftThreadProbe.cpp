// A DLL that breaks the rule every module must keep: its attach starts a thread that it never
// stops, so the thread outlives the unload (resting in a wait, it runs none of the unmapped code).
// orvanehost's report must count it among the module's threads.
#include <windows.h>

namespace {

DWORD WINAPI WaitForever(void*) {
    Sleep(INFINITE);
    return 0;
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, void*) {
    if (reason == DLL_PROCESS_ATTACH) {
        HANDLE thread = CreateThread(nullptr, 0, WaitForever, nullptr, 0, nullptr);
        if (thread != nullptr) {
            CloseHandle(thread);
        }
    }
    return TRUE;
}
