/*
 * Adds the tag to each line and hands it to the sink if one is set, otherwise to the platform.
 */
#include "BasePlatform/Trace.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "os/Environment.h"
#include "os/TraceOutput.h"

namespace {

constexpr char kTag[] = "[OrvaneDetect] ";

std::atomic<CTrace::Sink> g_sink{nullptr};

bool ReadSetting() {
    auto value = os::GetEnv("ORVANE_TRACE");
    return value && *value == "1";
}

}  // namespace

bool CTrace::IsOn() {
    // The environment is read once, on the first call; later changes to it have no effect.
    static const bool on = ReadSetting();
    return on || g_sink.load(std::memory_order_relaxed) != nullptr;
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
