#pragma once

#include <cstdint>

#include "orvane-reportsvr/FleetTable.h"

namespace httplib {
class Server;
}

// The fleet on the metrics listener: the page at / and /cafe/<BarId>, JSON at /fleet and
// /fleet/<BarId>. The gauges go with the counters at /metrics.
void AddFleetRoutes(httplib::Server& server, FleetTable& fleet);

// Now, in Unix seconds.
int64_t UnixNow();
