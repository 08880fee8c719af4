#pragma once

#include <vector>

#include "common/JsonFields.h"
#include "orvane-reportsvr/FleetTable.h"

// The fleet as JSON, stamps as orvane-tool writes them ("stamp": {"year": ...}), times as Unix
// seconds. One café: its published list ("stamp", null when it has none), its counts by state,
// its last request; with its PCs: each one's address, the stamp it holds, its state and when it
// was first and last seen.
Json CafeJson(const FleetTable::Cafe& cafe);
Json FleetJson(const FleetTable::View& view, int64_t silentSeconds);
Json CafePcsJson(const FleetTable::Cafe& cafe, const std::vector<FleetTable::Pc>& pcs);
