#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/Ipv4Endpoint.h"
#include "orvane-reportsvr/FleetTable.h"
#include "orvane-reportsvr/RateLimiter.h"

struct ServerOptions {
    static constexpr uint16_t kDefaultPort = 18811;

    Ipv4Endpoint local{0, kDefaultPort};
    std::string lists = ".";
    bool verbose = false;
    bool help = false;
    bool check = false;      // check the folder and exit
    bool strict = false;     // with check: warnings fail too
    std::string checkAs;     // with check: the user whose reading counts; empty: other users
    bool useDefault = true;  // default.json answers BarIds without a file of their own
    int64_t settleNs = 1'000'000'000;
    std::string logFile;                  // empty: standard error
    std::optional<Ipv4Endpoint> metrics;  // where the counters are served over HTTP; none: off
    RateLimiter::Settings limits = RateLimiter::Defaults();
    FleetTable::Settings fleet;  // the table of PCs seen, kept with --metrics only
};

// The command line of orvane-reportsvr, after the configuration file it names with --config
// (options on the command line win); bad options are ToolErrors.
ServerOptions ParseServerOptions(const std::vector<std::string>& args);

// The options of a configuration file's text: "name = value" lines, the long options' names
// without their dashes ("lists = /srv/lists", "verbose = yes"); '#' starts a comment line.
// `where` names the file in errors.
std::vector<std::string> ConfigFileArgs(const std::string& text, const std::string& where);

extern const char kServerHelp[];
