// orvane-reportsvr: the report server; answers agents' update requests with the effect-menu list
// for their café from a folder of JSON files.
#include <pwd.h>
#include <signal.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "build/BuildInfo.h"
#include "common/ToolError.h"
#include "orvane-reportsvr/FleetTable.h"
#include "orvane-reportsvr/ListFolder.h"
#include "orvane-reportsvr/MetricsServer.h"
#include "orvane-reportsvr/RateLimiter.h"
#include "orvane-reportsvr/ReportServer.h"
#include "orvane-reportsvr/ServerCounters.h"
#include "orvane-reportsvr/ServerLog.h"
#include "orvane-reportsvr/ServerOptions.h"
#include "orvane-reportsvr/StopSignal.h"
#include "orvane-reportsvr/UdpSocket.h"

namespace {

// The status of --check when a file has an error.
constexpr int kCheckFailed = 1;

int Check(const ServerOptions& options) {
    int warnings = 0;
    ListFolder lists(options.lists, [&](LogLevel level, const std::string& text) {
        warnings += level == LogLevel::kWarning;
        std::fprintf(stderr, "%s: %s\n", level == LogLevel::kError ? "error" : "warning",
                     text.c_str());
    });
    lists.UseDefault(options.useDefault);
    if (!options.checkAs.empty()) {
        const passwd* user = getpwnam(options.checkAs.c_str());
        if (user == nullptr) {
            throw ToolError("--as-user: no user " + options.checkAs);
        }
        lists.CheckReadableBy(std::pair<uint32_t, uint32_t>(user->pw_uid, user->pw_gid));
    }
    int errors = lists.Check();
    std::string summary = std::to_string(errors) + (errors == 1 ? " error" : " errors");
    if (options.strict) {
        summary += ", " + std::to_string(warnings) + (warnings == 1 ? " warning" : " warnings") +
                   " (--strict: warnings fail too)";
    }
    std::fprintf(stderr, "%s: %s\n", options.lists.c_str(), summary.c_str());
    return errors == 0 && (!options.strict || warnings == 0) ? 0 : kCheckFailed;
}

constexpr size_t kReceiveQueueBytes = 8 << 20;

int Serve(const ServerOptions& options) {
    StopSignal signals;
    ServerLog log(options.logFile);
    Log say = log.AsLog();
    ServerCounters counters;
    ListFolder lists(options.lists, say, options.settleNs, &counters);
    lists.UseDefault(options.useDefault);
    auto stopping = [&signals] { return signals.Pending(); };
    lists.LoadAll(stopping);
    std::random_device seed;
    RateLimiter limiter(options.limits, (uint64_t{seed()} << 32) | seed());
    UdpSocket socket(options.local, false);
    // Only the metrics listener shows the fleet, so the table is kept only with it.
    std::unique_ptr<FleetTable> fleet;
    if (options.metrics && options.fleet.slots > 0) {
        fleet = std::make_unique<FleetTable>(options.fleet);
    }
    // Room for the requests that arrive while the server is not running, a flood's among them:
    // the system's default queue (about 200 KiB on Linux) holds a few hundred.
    size_t queue = socket.GrowReceiveBuffer(kReceiveQueueBytes);
    std::unique_ptr<MetricsServer> metrics;
    if (options.metrics) {
        metrics = std::make_unique<MetricsServer>(*options.metrics, counters, fleet.get());
        say(LogLevel::kInfo,
            "metrics on http://" +
                EndpointText({options.metrics->address, static_cast<uint16_t>(metrics->Port())}) +
                "/metrics");
    }
    say(LogLevel::kInfo, "serving the lists of " + options.lists + " on " +
                             EndpointText(options.local) + ", a receive queue of " +
                             std::to_string(queue / 1024) + " KiB" +
                             (limiter.Enabled() ? "" : "; rate limiting is off"));
    ReportServer server(socket, lists, limiter, counters, options.verbose, say);
    server.WatchFleet(fleet.get());
    for (;;) {
        server.Run(signals.Fd());
        int signal = signals.Take();
        if (signal == SIGHUP) {
            std::string error;
            if (!log.Reopen(error)) {
                say(LogLevel::kError, "cannot open the log again: " + error);
            }
            say(LogLevel::kInfo, "SIGHUP: reading every list again");
            lists.ReadAgain();
            server.ForgetLooks();
            try {
                lists.LoadAll(stopping);
            } catch (const ToolError& e) {
                say(LogLevel::kError, e.what());
            }
            server.RefreshFleet();
        } else if (signal != 0) {
            break;
        }
    }
    say(LogLevel::kInfo, "stopped");
    return 0;
}

// Blocks the signals before the libraries start (the TLS library's start-up alone takes
// milliseconds) and before main: a SIGHUP from a log rotation as the server starts waits for it.
void BlockBeforeStart(int, char**, char**) {
    BlockStopSignals();
}

[[gnu::section(".preinit_array"),
  gnu::used]] void (*const kBlockBeforeStart)(int, char**, char**) = BlockBeforeStart;

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "-h") {
            std::fputs(kServerHelp, stdout);
            return 0;
        }
        if (std::string(argv[i]) == "--version") {
            UnblockStopSignals();
            std::printf("%s\n", build::VersionText("orvane-reportsvr").c_str());
            return 0;
        }
    }
    try {
        ServerOptions options = ParseServerOptions(std::vector<std::string>(argv + 1, argv + argc));
        if (options.help || options.check) {
            UnblockStopSignals();
        }
        if (options.help) {
            std::fputs(kServerHelp, stdout);
            return 0;
        }
        return options.check ? Check(options) : Serve(options);
    } catch (const ToolError& e) {
        std::fprintf(stderr, "orvane-reportsvr: %s\n", e.what());
        return e.ExitStatus();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "orvane-reportsvr: %s\n", e.what());
        return 1;
    }
}
