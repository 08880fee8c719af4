// A stand-in for the café client "Lumora.exe" in the tests under Wine. Every start appends its
// whole command line, as the program got it, to "launches.log" beside the program. Started
// without arguments it is the running client and waits until it is ended; started with
// arguments (a launch by the module) it records and exits.
#include <windows.h>

#include <cstdio>
#include <string>

int main(int argc, char**) {
    char self[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, self, sizeof self);
    if (length == 0 || length == sizeof self) {
        return 1;
    }
    std::string record(self, length);
    record = record.substr(0, record.rfind('\\') + 1) + "launches.log";
    if (FILE* out = std::fopen(record.c_str(), "a")) {
        std::fprintf(out, "%s\n", GetCommandLineA());
        std::fclose(out);
    }
    if (argc == 1) {
        for (;;) {
            Sleep(INFINITE);
        }
    }
    return 0;
}
