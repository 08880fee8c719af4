// orvane-host: loads a module the way a host process does, keeps it loaded until SIGINT or
// SIGTERM (or for a given time), and unloads it.
#include <dlfcn.h>
#include <signal.h>
#include <time.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "build/BuildInfo.h"
#include "orvane-host/ProcSelf.h"
#include "orvane-host/Stress.h"

namespace {

const char kUsage[] =
    "usage: orvane-host [--cycles N] [--hold-ms MS [--hold-ms-max MS]] [--report] [--stress]\n"
    "                   MODULE\n"
    "\n"
    "Loads MODULE (e.g. build/linux/bin/libOrvaneDetect.so) with dlopen, keeps it loaded until\n"
    "SIGINT or SIGTERM, then unloads it with dlclose and exits 0.\n"
    "  --hold-ms MS      unload after MS milliseconds instead of waiting for a signal\n"
    "  --hold-ms-max MS  hold each load for a random time from --hold-ms to MS milliseconds\n"
    "  --cycles N        load and unload N times (each load held for --hold-ms; default 1)\n"
    "  --report          after the last unload and once the module's threads have ended (at\n"
    "                    most 10 s), print {\"threads\": N, \"moduleThreads\": N, \"fds\": N,\n"
    "                    \"sockets\": N}: the host's threads, those named OrvaneDetect (the\n"
    "                    module's), its open descriptors and those of them that are sockets\n"
    "  --stress          after each unload, wait up to 2 s for the module's threads to end and\n"
    "                    bind UDP port 18181 (the module's); at the end print {\"stress\":\n"
    "                    {...}}: dlclose's median, 99th percentile and maximum, the unloads\n"
    "                    that left a thread or the port taken, the descriptors and private\n"
    "                    memory after the first and the last unload. A dlclose that has not\n"
    "                    returned after 30 s ends the host, status 4\n"
    "  --threads-gone-ms MS\n"
    "                    --stress's wait for the module's threads, instead of 2 s (a\n"
    "                    sanitizer's build is several times slower)\n"
    "  --exit-loaded     end with exit() after the (last) hold, the module still loaded, as a\n"
    "                    host that never unloads it does\n"
    "  --version         the program's version and the commit it was built from\n"
    "A signal during a cycle ends the run after that cycle's unload. Each unload prints how long\n"
    "dlclose took.\n"
    "Exit status: 0 when every load and unload succeeded, 1 when a load failed, 2 for bad\n"
    "arguments.\n";

// Accepts only a text that is a whole decimal number: "12x" stops at the x and an empty text
// leaves end at text, so both are refused. strtol reports overflow only through errno, which is
// why it is cleared first. "-1" is refused too, so the negative hold time that means "wait for a
// signal" comes only from the default in main.
bool ParseNumber(const char* text, long& value) {
    char* end = nullptr;
    errno = 0;
    value = std::strtol(text, &end, 10);
    return errno == 0 && end != text && *end == '\0' && value >= 0;
}

// Waits for SIGINT or SIGTERM, at most `ms` milliseconds when `ms` is not negative; true when a
// signal came. Other signals (SIGCHLD of the clients the module starts) interrupt the wait, so
// it goes on for what is left of the time, not for the whole of it again.
bool WaitForSignal(const sigset_t& set, long ms) {
    // sigwait needs the set blocked beforehand, which main does before the first load.
    if (ms < 0) {
        int sig = 0;
        sigwait(&set, &sig);
        return true;
    }
    const long long deadline = NowMs() + ms;
    for (;;) {
        // Held at zero once the deadline has passed, because a negative timeout is invalid. With
        // zero, sigtimedwait still takes a signal that is already pending.
        long long left = std::max(deadline - NowMs(), 0LL);
        // 2500 ms left becomes 2 s and 500000000 ns; the nanosecond part has to stay below one
        // second.
        timespec timeout{static_cast<time_t>(left / 1000),
                         static_cast<long>(left % 1000) * 1000000L};
        int sig = sigtimedwait(&set, nullptr, &timeout);
        if (sig > 0) {
            return true;
        }
        // EINTR means another signal's handler ran, so the loop works out the rest of the time. A
        // timeout gives EAGAIN and ends the wait without a signal.
        if (errno != EINTR) {
            return false;
        }
    }
}

// The module's UDP port, which --stress binds after each unload.
constexpr uint16_t kModulePort = 18181;
constexpr long long kReportWaitMs = 10000;

}  // namespace

int main(int argc, char** argv) {
    long cycles = 1;
    long holdMs = -1;
    long holdMsMax = -1;
    long threadsGoneMs = 2000;
    bool stress = false;
    bool exitLoaded = false;
    const char* module = nullptr;
    bool report = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--version") {
            std::printf("%s\n", build::VersionText("orvane-host").c_str());
            return 0;
        }
        if (arg == "--report") {
            report = true;
        } else if (arg == "--stress") {
            stress = true;
        } else if (arg == "--exit-loaded") {
            exitLoaded = true;
        } else if ((arg == "--cycles" || arg == "--hold-ms" || arg == "--hold-ms-max" ||
                    arg == "--threads-gone-ms") &&
                   i + 1 < argc) {
            long value = 0;
            if (!ParseNumber(argv[++i], value)) {
                std::fprintf(stderr, "orvane-host: %s needs a number\n", arg.c_str());
                return 2;
            }
            (arg == "--cycles"            ? cycles
             : arg == "--hold-ms"         ? holdMs
             : arg == "--threads-gone-ms" ? threadsGoneMs
                                          : holdMsMax) = value;
        } else if (module == nullptr && arg[0] != '-') {
            module = argv[i];
        } else {
            std::fprintf(stderr, "orvane-host: unexpected argument '%s' (see --help)\n",
                         arg.c_str());
            return 2;
        }
    }
    if (module == nullptr) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (holdMsMax >= 0 && holdMsMax < holdMs) {
        std::fputs("orvane-host: --hold-ms-max needs --hold-ms, and not above it\n", stderr);
        return 2;
    }
    // The signals are taken by sigwait; the module's threads block them too.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);

    std::minstd_rand random(static_cast<unsigned>(NowMs()));
    std::unique_ptr<StressRecord> record;
    if (stress) {
        record = std::make_unique<StressRecord>([] { return CountThreadsNamed("OrvaneDetect"); },
                                                kModulePort, threadsGoneMs);
    }
    for (long cycle = 0; cycle < cycles; ++cycle) {
        void* handle = dlopen(module, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            std::fprintf(stderr, "orvane-host: cannot load %s: %s\n", module, dlerror());
            return 1;
        }
        long hold = holdMs;
        if (holdMsMax > holdMs) {
            hold +=
                static_cast<long>(random() % static_cast<unsigned long>(holdMsMax - holdMs + 1));
        }
        bool signalled = WaitForSignal(set, hold);
        if (exitLoaded && (signalled || cycle + 1 == cycles)) {
            std::exit(0);
        }
        if (record) {
            record->BeforeUnload();
        }
        timespec began{};
        timespec ended{};
        clock_gettime(CLOCK_MONOTONIC, &began);
        dlclose(handle);
        clock_gettime(CLOCK_MONOTONIC, &ended);
        double ms = static_cast<double>(ended.tv_sec - began.tv_sec) * 1e3 +
                    static_cast<double>(ended.tv_nsec - began.tv_nsec) / 1e6;
        std::printf("dlclose returned after %.3f ms\n", ms);
        if (record) {
            record->AfterUnload(ms);
        }
        if (signalled) {
            break;
        }
    }
    if (record) {
        record->Print();
        record.reset();
    }
    if (report) {
        // The module's threads end on their own after the unload.
        const long long deadline = NowMs() + kReportWaitMs;
        while (CountThreadsNamed("OrvaneDetect") > 0 && NowMs() < deadline) {
            usleep(5000);
        }
        // The descriptor of the directory listing itself is not counted.
        std::printf("{\"threads\": %d, \"moduleThreads\": %d, \"fds\": %d, \"sockets\": %d}\n",
                    CountEntries("/proc/self/task"), CountThreadsNamed("OrvaneDetect"),
                    CountEntries("/proc/self/fd") - 1, CountSockets());
    }
    return 0;
}
