#pragma once

// The diagnostic trace. It is compiled into every build and off unless ORVANE_TRACE=1 is in the
// environment; when off, a trace call costs one relaxed atomic load and formats nothing.
// Every line starts with the tag "[OrvaneDetect]".
class CTrace {
public:
    static bool IsOn();
    // Writes `text` as one trace line (the tag is added).
    static void Write(const char* text);
    static void Printf(const char* format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 1, 2)))
#endif
        ;

    // Test hook: lines go to `sink` instead of the platform, and the trace is on while it is set.
    using Sink = void (*)(const char* line);
    static void SetSink(Sink sink);
};

#define ORVANE_TRACE(...)                \
    do {                                 \
        if (CTrace::IsOn()) {            \
            CTrace::Printf(__VA_ARGS__); \
        }                                \
    } while (0)
