// orvane-reportsvr: the report server; answers agents' update requests with the effect-menu list
// for their café from a folder of JSON files.
#include <signal.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ListFolder.h"
#include "MetricsServer.h"
#include "RateLimiter.h"
#include "ReportServer.h"
#include "ServerCounters.h"
#include "ServerLog.h"
#include "ServerOptions.h"
#include "StopSignal.h"
#include "ToolError.h"
#include "UdpSocket.h"
#include "build/BuildInfo.h"

namespace {

// The status of --check when a file has an error.
constexpr int kCheckFailed = 1;

int Check(const ServerOptions& options) {
    ListFolder lists(options.lists, [&](LogLevel level, const std::string& text) {
        std::fprintf(stderr, "%s: %s\n", level == LogLevel::kError ? "error" : "warning",
                     text.c_str());
    });
    lists.UseDefault(options.useDefault);
    int errors = lists.Check();
    std::fprintf(stderr, "%s: %d error%s\n", options.lists.c_str(), errors, errors == 1 ? "" : "s");
    return errors == 0 ? 0 : kCheckFailed;
}

constexpr size_t kReceiveQueueBytes = 8 << 20;

int Serve(const ServerOptions& options) {
    StopSignal signals;
    ServerLog log(options.logFile);
    Log say = log.AsLog();
    ServerCounters counters;
    ListFolder lists(options.lists, say, options.settleNs, &counters);
    lists.UseDefault(options.useDefault);
    lists.LoadAll();
    std::random_device seed;
    RateLimiter limiter(options.limits, (uint64_t{seed()} << 32) | seed());
    UdpSocket socket(options.local, false);
    // Room for the requests that arrive while the server is not running, a flood's among them:
    // the system's default queue (about 200 KiB on Linux) holds a few hundred.
    size_t queue = socket.GrowReceiveBuffer(kReceiveQueueBytes);
    std::unique_ptr<MetricsServer> metrics;
    if (options.metrics) {
        metrics = std::make_unique<MetricsServer>(*options.metrics, counters);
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
                lists.LoadAll();
            } catch (const ToolError& e) {
                say(LogLevel::kError, e.what());
            }
        } else if (signal != 0) {
            break;
        }
    }
    say(LogLevel::kInfo, "stopped");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--version") {
            std::printf("%s\n", build::VersionText("orvane-reportsvr").c_str());
            return 0;
        }
    }
    try {
        ServerOptions options = ParseServerOptions(std::vector<std::string>(argv + 1, argv + argc));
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
