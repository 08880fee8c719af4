#include "BasePlatform/Trace.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "osbase/Environment.h"
#include "osbase/TraceOutput.h"

namespace {

constexpr char kTag[] = "[OrvaneDetect] ";

std::atomic<CTrace::Sink> g_sink{nullptr};
// The setting, read on first use: 0 not yet read, 1 on, 2 off. No function-local static: its
// guard would give the calling thread per-thread data of the threads library, which an image
// unloaded while that thread lives on (the host's thread, in the attach) never frees.
std::atomic<int> g_setting{0};

bool ReadSetting() {
    auto value = os::GetEnv("ORVANE_TRACE");
    return value && *value == "1";
}

}  // namespace

bool CTrace::IsOn() {
    int setting = g_setting.load(std::memory_order_relaxed);
    if (setting == 0) {
        // Threads that come here at once all read the same setting.
        setting = ReadSetting() ? 1 : 2;
        g_setting.store(setting, std::memory_order_relaxed);
    }
    return setting == 1 || g_sink.load(std::memory_order_relaxed) != nullptr;
}

void CTrace::Write(const char* text) {
    char line[2048];
    std::snprintf(line, sizeof line, "%s%s", kTag, text);
    // Loaded once, so that the test and the call use the same pointer.
    Sink sink = g_sink.load();
    if (sink != nullptr) {
        sink(line);
    } else {
        os::TraceOutput(line);
    }
}

void CTrace::Printf(const char* format, ...) {
    char text[2000];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    Write(text);
}

void CTrace::SetSink(Sink sink) {
    g_sink.store(sink);
}
