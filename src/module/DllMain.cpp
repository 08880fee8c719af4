// The entry point of OrvaneDetect.dll. The loader calls it while holding its lock, so nothing
// that waits, starts threads or touches the registry or sockets may run here. It accepts every
// notification.
//
// The types are spelled out (BOOL is int, DWORD unsigned long, HINSTANCE and LPVOID pointers)
// because the platform's headers belong in src/os/win32/ only.
extern "C" int __stdcall DllMain(void* /*instance*/, unsigned long /*reason*/, void* /*reserved*/) {
    return 1;
}
