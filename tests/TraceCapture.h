#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "BasePlatform/Trace.h"

// The trace lines written while it is alive; the threads of the code under test may trace too.
class TraceCapture {
public:
    TraceCapture() { CTrace::SetSink(Keep); }
    ~TraceCapture() { CTrace::SetSink(nullptr); }
    TraceCapture(const TraceCapture&) = delete;
    TraceCapture& operator=(const TraceCapture&) = delete;

    std::vector<std::string> Take() {
        std::lock_guard<std::mutex> guard(s_mutex);
        return std::exchange(s_lines, {});
    }
    // Waits until a line starting with `prefix` (after the tag) has come, or ten seconds have
    // passed, then takes every line.
    std::vector<std::string> WaitFor(const std::string& prefix) {
        std::unique_lock<std::mutex> lock(s_mutex);
        s_arrived.wait_for(lock, std::chrono::seconds(10),
                           [&] { return !StartingWith(s_lines, prefix).empty(); });
        return std::exchange(s_lines, {});
    }
    // The lines that start with `prefix` after the tag, without the tag.
    static std::vector<std::string> StartingWith(const std::vector<std::string>& lines,
                                                 const std::string& prefix) {
        std::vector<std::string> found;
        for (const std::string& line : lines) {
            if (line.rfind(kTag + prefix, 0) == 0) {
                found.push_back(line.substr(kTag.size()));
            }
        }
        return found;
    }

private:
    static void Keep(const char* line) {
        std::lock_guard<std::mutex> guard(s_mutex);
        s_lines.emplace_back(line);
        s_arrived.notify_all();
    }
    static inline const std::string kTag = "[OrvaneDetect] ";
    static inline std::mutex s_mutex;
    static inline std::condition_variable s_arrived;
    static inline std::vector<std::string> s_lines;
};
