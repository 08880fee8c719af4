// A DLL that rundll32 loads, runs and unloads under Wine, to show that the module's threads and
// its timer thread are stopped from DllMain's process detach, with the loader lock held, without
// hanging and without a crash after the unload. Run starts:
// - a thread whose routine returns when the detach asks it to,
// - a thread whose routine has returned long before the unload,
// - a thread whose routine never returns (the join's time-out must end it),
// - a 50 ms timer, still running when the DLL is unloaded.
// The detach stops them all and writes what it saw to the file named on rundll32's command line.

#include <atomic>
#include <cstdio>
#include <string>

#include "BasePlatform/Trace.h"
#include "os/Clock.h"
#include "os/NativeFile.h"
#include "os/Thread.h"
#include "os/TimerService.h"

namespace {

std::atomic<bool> g_stop{false};
std::atomic<int> g_ticks{0};
std::string g_resultPath;
std::string g_trace;
uint32_t g_timer = 0;
os::Thread g_stopsWhenAsked;
os::Thread g_returnedEarly;
os::Thread g_neverReturns;

void StopsWhenAsked(void*) {
    while (!g_stop) {
        os::SleepMs(10);
    }
}

void ReturnsAtOnce(void*) {}

void NeverReturns(void*) {
    for (;;) {
        os::SleepMs(50);
    }
}

void KeepTrace(const char* line) {
    g_trace += line;
    g_trace += '\n';
}

uint32_t TimedJoin(os::Thread& thread) {
    uint32_t start = os::TickCount();
    thread.Join();
    return os::TickCount() - start;
}

void StopEverything(bool processEnds) {
    g_stop = true;
    uint32_t start = os::TickCount();
    os::SystemTimerService().Cancel(g_timer);
    uint32_t timerMs = os::TickCount() - start;
    int ticks = g_ticks;
    uint32_t stopsMs = TimedJoin(g_stopsWhenAsked);
    uint32_t returnedMs = TimedJoin(g_returnedEarly);
    uint32_t neverMs = TimedJoin(g_neverReturns);
    char text[512];
    std::snprintf(text, sizeof text,
                  "detach: %s\n"
                  "timer: %d ticks, killed in %u ms\n"
                  "thread that stops when asked: joined in %u ms\n"
                  "thread that returned early: joined in %u ms\n"
                  "thread that never returns: joined in %u ms\n",
                  processEnds ? "process end" : "unload", ticks, timerMs, stopsMs, returnedMs,
                  neverMs);
    std::string result = text + g_trace;
    os::NativeFile file;
    if (file.Open(g_resultPath, os::NativeFile::Mode::kCreateWrite)) {
        file.Write(result.data(), static_cast<uint32_t>(result.size()));
    }
}

}  // namespace

// rundll32's entry: window, instance, the rest of its command line, show flag.
extern "C" __declspec(dllexport) void __stdcall Run(void*, void*, char* commandLine, int) {
    g_resultPath = commandLine;
    CTrace::SetSink(KeepTrace);
    g_returnedEarly.Start(ReturnsAtOnce, nullptr);
    g_stopsWhenAsked.Start(StopsWhenAsked, nullptr);
    g_neverReturns.Start(NeverReturns, nullptr);
    g_timer = os::SystemTimerService().Every(50, [](uint32_t) { ++g_ticks; });
    for (int i = 0; i < 1000 && g_ticks < 3; ++i) {
        os::SleepMs(10);
    }
}

// The types are spelled out, as in the module's own entry point.
extern "C" int __stdcall DllMain(void*, unsigned long reason, void* reserved) {
    if (reason == 0) {
        StopEverything(reserved != nullptr);
    }
    return 1;
}
