#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "BenchGames.h"
#include "detect/OrvaneDetect.h"
#include "fakes/FakeDetectorPorts.h"

// One scan of the detector over the system's own process snapshot (/proc on Linux,
// NtQuerySystemInformation on Windows), with the fake timers, client and agent of the unit tests.
// Real time, as for the scan's anchors on Linux (ScanAnchorBench.cpp).
namespace {

constexpr size_t kWatchedNames = 64;

void BM_ScanOurs(benchmark::State& state) {
    FakeDetectorWorld world;
    DetectorPorts ports = world.Ports();
    ports.processes = &SystemProcessSnapshot();
    COrvaneDetect detector(ports);
    std::vector<std::string> games = RunningGames();
    detector.WithTables([&](CWatchMap& watched, CWatchMap&) {
        for (size_t i = 0; i < kWatchedNames; ++i) {
            // Appended, not `"WatchedGame" + std::to_string(i)`: GCC 12's -Wrestrict takes that
            // for an overlapping copy in 32-bit optimised builds.
            std::string name = "WatchedGame";
            name.append(std::to_string(i)).append(".exe");
            if (i < games.size()) {
                name = games[i];
            }
            watched[name] = {0, static_cast<uint32_t>(i + 1), 1, 1, 0};
        }
    });
    int32_t seen = 0;
    for (auto _ : state) {
        seen = detector.TraversalSysProcess();
        benchmark::DoNotOptimize(seen);
    }
    state.counters["processes"] = seen;
    state.counters["tracked"] = static_cast<double>(detector.Running().size());
}

}  // namespace

BENCHMARK(BM_ScanOurs)->Unit(benchmark::kMicrosecond)->UseRealTime();
