// A DLL that orvanehost loads and frees at once under Wine, to show how the module's threads and
// its timer outlive the host's FreeLibrary: each thread holds the image, so the host's unload
// returns at once while they run on, and the image goes (with a detach of an unload, not of the
// process's end) once the last of them has left. No thread is waited for in DllMain and none is
// ended by force; code of the probe that ran after the image had gone would crash the host.
//
// The attach starts one detached worker, which starts
// - a thread whose routine returns when the worker asks it to,
// - a thread whose routine returns at once,
// - a 50 ms timer,
// waits for ten ticks, stops them all and leaves. The detach writes what it saw to the file that
// ORVANE_PROBE_RESULT names.

#include <atomic>
#include <cstdio>
#include <string>

#include "os/Clock.h"
#include "os/NativeFile.h"
#include "os/Thread.h"
#include "os/TimerService.h"
#include "osbase/Environment.h"

namespace {

constexpr int kTicks = 10;

std::atomic<bool> g_stop{false};
std::atomic<int> g_ticks{0};
std::atomic<bool> g_workerDone{false};
uint32_t g_stopMs = 0;
os::Thread g_stopsWhenAsked;
os::Thread g_returnsAtOnce;

void StopsWhenAsked(void*) {
    while (!g_stop) {
        os::SleepMs(10);
    }
}

void ReturnsAtOnce(void*) {}

void Worker(void*) {
    g_returnsAtOnce.Start(ReturnsAtOnce, nullptr);
    g_stopsWhenAsked.Start(StopsWhenAsked, nullptr);
    uint32_t timer = os::SystemTimerService().Every(50, [](uint32_t) { ++g_ticks; });
    for (int i = 0; i < 1000 && g_ticks < kTicks; ++i) {
        os::SleepMs(10);
    }
    uint32_t start = os::TickCount();
    g_stop = true;
    os::SystemTimerService().Cancel(timer);
    g_stopsWhenAsked.Join();
    g_returnsAtOnce.Join();
    g_stopMs = os::TickCount() - start;
    g_workerDone = true;
}

void WriteResult(bool processEnds) {
    char text[256];
    std::snprintf(text, sizeof text,
                  "detach: %s\n"
                  "timer: %d ticks\n"
                  "worker: %s, stopped its threads and timer in %u ms\n",
                  processEnds ? "process end" : "unload", g_ticks.load(),
                  g_workerDone ? "done" : "not done", g_stopMs);
    std::string path = os::GetEnv("ORVANE_PROBE_RESULT").value_or("");
    os::NativeFile file;
    if (!path.empty() && file.Open(path, os::NativeFile::Mode::kCreateWrite)) {
        file.Write(text, static_cast<uint32_t>(std::string(text).size()));
    }
}

}  // namespace

// The types are spelled out, as in the module's own entry point.
extern "C" int __stdcall DllMain(void*, unsigned long reason, void* reserved) {
    if (reason == 1) {
        return os::Thread::StartDetached(Worker, nullptr) ? 1 : 0;
    }
    if (reason == 0) {
        WriteResult(reserved != nullptr);
    }
    return 1;
}
