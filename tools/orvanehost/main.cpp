// orvanehost.exe: loads a module the way a host process on a café PC does (LoadLibraryA), keeps
// it loaded until Ctrl-C, a named stop event or a given time, and unloads it (FreeLibrary).
#include <windows.h>

#include <tlhelp32.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "build/BuildInfo.h"
#include "orvanehost/Stress.h"

namespace {

const char kUsage[] =
    "usage: orvanehost [--stop-event NAME] [--hold-ms MS [--hold-ms-max MS]] [--cycles N]\n"
    "                  [--report] [--stress] MODULE\n"
    "       orvanehost --set-event NAME\n"
    "\n"
    "Loads MODULE (e.g. OrvaneDetect.dll) with LoadLibraryA, keeps it loaded until Ctrl-C or\n"
    "until the event NAME is signalled, then unloads it with FreeLibrary and exits 0.\n"
    "  --stop-event NAME  create the event NAME; signalling it ends the run\n"
    "  --hold-ms MS       unload after MS milliseconds instead\n"
    "  --hold-ms-max MS   hold each load for a random time from --hold-ms to MS milliseconds\n"
    "  --cycles N         load and unload N times (each load held for --hold-ms; default 1); a\n"
    "                     refused load counts as a cycle, and the next one follows at once\n"
    "  --report           after the last unload, print {\"loaded\": N, \"refused\": N,\n"
    "                     \"threads\": N, \"moduleThreads\": N}: the threads the host process\n"
    "                     has left, and those of them started in the module's images (the\n"
    "                     last one loaded, and any image still loaded from its folder)\n"
    "  --stress           after each unload, wait up to 2 s for the module's threads to end\n"
    "                     and bind UDP port 18181 (the module's); at the end print\n"
    "                     {\"stress\": {...}}: FreeLibrary's median, 99th percentile and\n"
    "                     maximum, the unloads that left a thread or the port taken, the\n"
    "                     handles and private memory after the first and the last unload. A\n"
    "                     FreeLibrary that has not returned after 30 s ends the host, status 4.\n"
    "                     The system DLLs that the module imports are kept loaded throughout\n"
    "  --set-event NAME   signal the event NAME of a running host and exit (1: no such event)\n"
    "  --version          the program's version and the commit it was built from\n"
    "Ctrl-C or the stop event during a cycle ends the run after that cycle's unload. Each unload\n"
    "prints how long FreeLibrary took.\n"
    "Exit status: 0 when every load succeeded, 1 when a load was refused (the module's attach\n"
    "returned FALSE) or failed, 2 for bad arguments.\n";

// The module's UDP port, which --stress binds after each unload.
constexpr uint16_t kModulePort = 18181;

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

// The folder of a loaded module's file, with its trailing separator, in lower case.
std::string FolderOf(const char* path) {
    std::string folder = path;
    size_t end = folder.find_last_of("\\/");
    folder.erase(end == std::string::npos ? 0 : end + 1);
    for (char& c : folder) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return folder;
}

// The images still loaded from `folder`: a module's other images (its core) live beside it.
std::vector<ImageRange> ImagesIn(const std::string& folder) {
    std::vector<ImageRange> images;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return images;
    }
    MODULEENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Module32First(snapshot, &entry); more; more = Module32Next(snapshot, &entry)) {
        if (entry.hModule != GetModuleHandleA(nullptr) && FolderOf(entry.szExePath) == folder) {
            auto base = reinterpret_cast<uintptr_t>(entry.modBaseAddr);
            images.push_back({base, base + entry.modBaseSize});
        }
    }
    CloseHandle(snapshot);
    return images;
}

ThreadCount CountThreads(const ImageRange& image, const std::string& folder) {
    std::vector<ImageRange> images = ImagesIn(folder);
    images.push_back(image);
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
            uintptr_t start = StartAddressOf(entry.th32ThreadID);
            count.module += std::any_of(images.begin(), images.end(),
                                        [&](const ImageRange& i) { return i.Holds(start); });
        }
    }
    CloseHandle(snapshot);
    return count;
}

// The threads left after the unload. A thread that a system DLL started for the module (Wine's
// winmm timer thread) leaves on its own a moment after the module's last timer is gone, so a
// count above one is taken again for up to 3 s before it is believed.
ThreadCount CountOwnThreads(const ImageRange& image, const std::string& folder) {
    ThreadCount count = CountThreads(image, folder);
    for (int i = 0; i < 60 && count.all > 1; ++i) {
        Sleep(50);
        count = CountThreads(image, folder);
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
    long holdMsMax = -1;
    bool stress = false;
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
        } else if (arg == "--stress") {
            stress = true;
        } else if (arg == "--set-event" && i + 1 < argc) {
            return SetNamedEvent(argv[i + 1]);
        } else if (arg == "--stop-event" && i + 1 < argc) {
            stopEvent = argv[++i];
        } else if ((arg == "--cycles" || arg == "--hold-ms" || arg == "--hold-ms-max") &&
                   i + 1 < argc) {
            long value = 0;
            if (!ParseNumber(argv[++i], value)) {
                std::fprintf(stderr, "orvanehost: %s needs a number\n", arg.c_str());
                return 2;
            }
            (arg == "--cycles" ? cycles : arg == "--hold-ms" ? holdMs : holdMsMax) = value;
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

    if (holdMsMax >= 0 && holdMsMax < holdMs) {
        std::fputs("orvanehost: --hold-ms-max is below --hold-ms\n", stderr);
        return 2;
    }
    long loaded = 0;
    long refused = 0;
    ImageRange image;
    std::string folder;
    std::minstd_rand random(GetTickCount());
    std::unique_ptr<StressRecord> record;
    if (stress) {
        record = std::make_unique<StressRecord>([&] { return CountThreads(image, folder).module; },
                                                kModulePort);
    }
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
        char path[MAX_PATH] = {};
        GetModuleFileNameA(handle, path, sizeof path);
        folder = FolderOf(path);
        std::printf("loaded %s\n", module);
        DWORD wait = holdMs < 0 ? INFINITE : static_cast<DWORD>(holdMs);
        if (holdMsMax >= 0) {
            wait +=
                static_cast<DWORD>(random() % static_cast<unsigned long>(holdMsMax - holdMs + 1));
        }
        bool stopped = WaitForSingleObject(g_stop, wait) == WAIT_OBJECT_0;
        LARGE_INTEGER frequency;
        LARGE_INTEGER before;
        LARGE_INTEGER after;
        QueryPerformanceFrequency(&frequency);
        if (record) {
            record->BeforeFree();
        }
        QueryPerformanceCounter(&before);
        FreeLibrary(handle);
        QueryPerformanceCounter(&after);
        double freeMs = static_cast<double>(after.QuadPart - before.QuadPart) * 1000.0 /
                        static_cast<double>(frequency.QuadPart);
        std::printf("unloaded %s\n", module);
        std::printf("FreeLibrary returned after %.3f ms\n", freeMs);
        if (record) {
            record->AfterFree(freeMs);
        }
        if (stopped) {
            break;
        }
    }
    if (report) {
        ThreadCount threads = CountOwnThreads(image, folder);
        std::printf("{\"loaded\": %ld, \"refused\": %ld, \"threads\": %d, \"moduleThreads\": %d}\n",
                    loaded, refused, threads.all, threads.module);
    }
    if (record) {
        record->Print(loaded, refused);
    }
    return refused == 0 ? 0 : 1;
}
