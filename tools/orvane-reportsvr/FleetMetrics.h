#pragma once

#include <string>

#include "orvane-reportsvr/FleetTable.h"

// The fleet in the Prometheus text format: PCs by café and state (every state of every café,
// zeros included, so that sums across servers line up), each café's published stamp as a Unix
// time, the table's size and its evictions.
std::string FleetPrometheus(const FleetTable::View& view);
