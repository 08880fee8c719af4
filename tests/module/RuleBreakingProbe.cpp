// A DLL that breaks three rules of the module on purpose, so that the DLL check is seen to catch
// them: it exports a function, it imports SHELL32, which is not a DLL the module may use, and it
// imports TerminateThread.
extern "C" __declspec(dllimport) int __stdcall IsUserAnAdmin();
extern "C" __declspec(dllimport) int __stdcall TerminateThread(void* thread, unsigned long code);

extern "C" __declspec(dllexport) int ProbeIsUserAnAdmin(void* thread) {
    return IsUserAnAdmin() + TerminateThread(thread, 0);
}
