#pragma once

#include <string>
#include <vector>

// Names of running processes that the scan's watched table also holds, so that the scan tracks
// games as it does on a busy café PC: ORVANE_BENCH_GAMES, comma-separated, set by bench/run.
std::vector<std::string> RunningGames();
