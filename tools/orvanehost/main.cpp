// orvanehost.exe: loads a module the way a host process on a café PC does (LoadLibraryA), keeps
// it loaded until Ctrl-C, a named stop event or a given time, and unloads it (FreeLibrary).
#include <windows.h>

#include <tlhelp32.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "build/BuildInfo.h"

namespace {

const char kUsage[] =
    "usage: orvanehost [--stop-event NAME] [--hold-ms MS] [--cycles N] [--report] MODULE\n"
    "       orvanehost --set-event NAME\n"
    "\n"
    "Loads MODULE (e.g. OrvaneDetect.dll) with LoadLibraryA, keeps it loaded until Ctrl-C or\n"
    "until the event NAME is signalled, then unloads it with FreeLibrary and exits 0.\n"
    "  --stop-event NAME  create the event NAME; signalling it ends the run\n"
    "  --hold-ms MS       unload after MS milliseconds instead\n"
    "  --cycles N         load and unload N times (each load held for --hold-ms; default 1); a\n"
    "                     refused load counts as a cycle, and the next one follows at once\n"
    "  --report           after the last unload, print {\"loaded\": N, \"refused\": N,\n"
    "                     \"threads\": N, \"moduleThreads\": N}: the threads the host process\n"
    "                     has left, and those of them started in the module's image (the last\n"
    "                     one loaded)\n"
    "  --set-event NAME   signal the event NAME of a running host and exit (1: no such event)\n"
    "  --version          the program's version and the commit it was built from\n"
    "Ctrl-C or the stop event during a cycle ends the run after that cycle's unload.\n"
    "Exit status: 0 when every load succeeded, 1 when a load was refused (the module's attach\n"
    "returned FALSE) or failed, 2 for bad arguments.\n";

// Set by Ctrl-C and by the stop event; a manual-reset event, so one signal ends every wait.
HANDLE g_stop = nullptr;

BOOL WINAPI OnConsoleControl(DWORD type) {
    if (type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT || type == CTRL_CLOSE_EVENT) {
        SetEvent(g_stop);
        return TRUE;
    }
    return FALSE;
}

bool ParseNumber(const char* text, long& value) {
    char* end = nullptr;
    errno = 0;
    value = std::strtol(text, &end, 10);
    return errno == 0 && end != text && *end == '\0' && value >= 0;
}

// Where the loaded module's image lies, so that its threads can be told apart after the unload.
struct ImageRange {
    uintptr_t begin = 0;
    uintptr_t end = 0;

    bool Holds(uintptr_t address) const { return address >= begin && address < end; }
};

ImageRange RangeOf(HMODULE module) {
    auto base = reinterpret_cast<uintptr_t>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    return {base, base + nt->OptionalHeader.SizeOfImage};
}

// The address a thread was started at, 0 when it cannot be had.
uintptr_t StartAddressOf(DWORD threadId) {
    using QueryThread = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
    constexpr int kThreadQuerySetWin32StartAddress = 9;
    static auto query = reinterpret_cast<QueryThread>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryInformationThread")));
    HANDLE thread = OpenThread(THREAD_QUERY_INFORMATION, FALSE, threadId);
    if (query == nullptr || thread == nullptr) {
        return 0;
    }
    uintptr_t start = 0;
    if (query(thread, kThreadQuerySetWin32StartAddress, &start, sizeof start, nullptr) != 0) {
        start = 0;
    }
    CloseHandle(thread);
    return start;
}

struct ThreadCount {
    int all = 0;
    // Those started at an address in the module's image.
    int module = 0;
};

ThreadCount CountThreads(const ImageRange& image) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return {-1, -1};
    }
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    ThreadCount count;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == GetCurrentProcessId()) {
            ++count.all;
            count.module += image.Holds(StartAddressOf(entry.th32ThreadID)) ? 1 : 0;
        }
    }
    CloseHandle(snapshot);
    return count;
}

// The threads left after the unload. A thread that a system DLL started for the module (Wine's
// winmm timer thread) leaves on its own a moment after the module's last timer is gone, so a
// count above one is taken again for up to 3 s before it is believed.
ThreadCount CountOwnThreads(const ImageRange& image) {
    ThreadCount count = CountThreads(image);
    for (int i = 0; i < 60 && count.all > 1; ++i) {
        Sleep(50);
        count = CountThreads(image);
    }
    return count;
}

int SetNamedEvent(const char* name) {
    HANDLE event = OpenEventA(EVENT_MODIFY_STATE, FALSE, name);
    if (event == nullptr) {
        std::fprintf(stderr, "orvanehost: no event '%s'\n", name);
        return 1;
    }
    SetEvent(event);
    CloseHandle(event);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    long cycles = 1;
    long holdMs = -1;
    const char* module = nullptr;
    const char* stopEvent = nullptr;
    bool report = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--version") {
            std::printf("%s\n", build::VersionText("orvanehost").c_str());
            return 0;
        }
        if (arg == "--report") {
            report = true;
        } else if (arg == "--set-event" && i + 1 < argc) {
            return SetNamedEvent(argv[i + 1]);
        } else if (arg == "--stop-event" && i + 1 < argc) {
            stopEvent = argv[++i];
        } else if ((arg == "--cycles" || arg == "--hold-ms") && i + 1 < argc) {
            long value = 0;
            if (!ParseNumber(argv[++i], value)) {
                std::fprintf(stderr, "orvanehost: %s needs a number\n", arg.c_str());
                return 2;
            }
            (arg == "--cycles" ? cycles : holdMs) = value;
        } else if (module == nullptr && arg[0] != '-') {
            module = argv[i];
        } else {
            std::fprintf(stderr, "orvanehost: unexpected argument '%s' (see --help)\n",
                         arg.c_str());
            return 2;
        }
    }
    if (module == nullptr) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    g_stop = CreateEventA(nullptr, TRUE, FALSE, stopEvent);
    if (g_stop == nullptr) {
        std::fprintf(stderr, "orvanehost: cannot create the stop event (error %lu)\n",
                     GetLastError());
        return 2;
    }
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
    // Unbuffered, so that the "loaded" line is seen while the module is held.
    setvbuf(stdout, nullptr, _IONBF, 0);

    long loaded = 0;
    long refused = 0;
    ImageRange image;
    for (long cycle = 0; cycle < cycles; ++cycle) {
        HMODULE handle = LoadLibraryA(module);
        if (handle == nullptr) {
            // Nothing to hold or unload: the loader has already undone the load.
            std::fprintf(stderr, "orvanehost: cannot load %s (error %lu)\n", module,
                         GetLastError());
            ++refused;
            continue;
        }
        ++loaded;
        image = RangeOf(handle);
        std::printf("loaded %s\n", module);
        DWORD wait = holdMs < 0 ? INFINITE : static_cast<DWORD>(holdMs);
        bool stopped = WaitForSingleObject(g_stop, wait) == WAIT_OBJECT_0;
        FreeLibrary(handle);
        std::printf("unloaded %s\n", module);
        if (stopped) {
            break;
        }
    }
    if (report) {
        ThreadCount threads = CountOwnThreads(image);
        std::printf("{\"loaded\": %ld, \"refused\": %ld, \"threads\": %d, \"moduleThreads\": %d}\n",
                    loaded, refused, threads.all, threads.module);
    }
    return refused == 0 ? 0 : 1;
}
