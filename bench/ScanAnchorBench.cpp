#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "BenchGames.h"

extern char** environ;

// The anchors of the scan (ScanBench.cpp) on Linux. The scan and its anchors read the /proc that
// they are run with: bench/run starts them in a PID namespace populated with a chosen number of
// processes. Real time throughout, because the anchors that are programs spend their time in a
// child.
namespace {

// The least a scan must do: list the pids and read each one's executable link.
void BM_ScanBareWalk(benchmark::State& state) {
    int seen = 0;
    for (auto _ : state) {
        seen = 0;
        DIR* dir = opendir("/proc");
        if (dir == nullptr) {
            state.SkipWithError("cannot read /proc");
            break;
        }
        char path[sizeof "/proc//exe" + sizeof(dirent::d_name)];
        char target[4096];
        while (const dirent* entry = readdir(dir)) {
            if (entry->d_name[0] < '1' || entry->d_name[0] > '9') {
                continue;
            }
            std::snprintf(path, sizeof path, "/proc/%s/exe", entry->d_name);
            ssize_t n = readlink(path, target, sizeof target);
            benchmark::DoNotOptimize(n);
            ++seen;
        }
        closedir(dir);
    }
    state.counters["processes"] = seen;
}

// Runs a program with its output thrown away and waits for it; its exit status.
int RunQuietly(std::vector<const char*> argv) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    argv.push_back(nullptr);
    pid_t pid = 0;
    int rc =
        posix_spawnp(&pid, argv[0], &actions, nullptr, const_cast<char**>(argv.data()), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        return -1;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void RunProgram(benchmark::State& state, const std::vector<const char*>& argv) {
    for (auto _ : state) {
        if (RunQuietly(argv) != 0) {
            state.SkipWithError("the program failed or found nothing");
            break;
        }
    }
}

// What a script would run to find one game by name (the kernel's 15-character name).
void BM_ScanPgrep(benchmark::State& state) {
    std::vector<std::string> games = RunningGames();
    if (games.empty()) {
        state.SkipWithError("ORVANE_BENCH_GAMES names no running process");
        return;
    }
    RunProgram(state, {"pgrep", "-x", games.front().c_str()});
}

void BM_ScanPs(benchmark::State& state) {
    RunProgram(state, {"ps", "-e", "-o", "pid=,comm="});
}

}  // namespace

BENCHMARK(BM_ScanBareWalk)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ScanPgrep)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ScanPs)->Unit(benchmark::kMicrosecond)->UseRealTime();
