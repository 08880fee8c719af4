#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Ipv4Endpoint.h"

struct ServerOptions {
    static constexpr uint16_t kDefaultPort = 18811;

    Ipv4Endpoint local{0, kDefaultPort};
    std::string lists = ".";
    bool verbose = false;
    bool help = false;
};

// The command line of orvane-reportsvr; bad options are ToolErrors.
ServerOptions ParseServerOptions(const std::vector<std::string>& args);

extern const char kServerHelp[];
