#pragma once

#include <array>
#include <cstdint>

// The built-in report servers, in the order they are tried. Their host names are a build
// setting (ORVANE_DEFAULT_REPORT_SVR_1 and _2); the port is fixed.
struct DefaultSvr {
    const char* host;
    int32_t port;
};

inline constexpr int32_t kDefaultReportSvrPort = 18811;

const std::array<DefaultSvr, 2>& DefaultSvrTable();
