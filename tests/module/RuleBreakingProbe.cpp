// A DLL that breaks two rules of the module on purpose, so that the DLL check is seen to catch
// them: it exports a function, and it imports SHELL32, which is not a DLL the module may use.
extern "C" __declspec(dllimport) int __stdcall IsUserAnAdmin();

extern "C" __declspec(dllexport) int ProbeIsUserAnAdmin() {
    return IsUserAnAdmin();
}
