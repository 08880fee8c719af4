// Runs the benchmarks registered with benchmark/benchmark.h, as Google Benchmark's main would for
// the flags that bench/run passes, and writes the results in Google Benchmark's JSON form.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "benchmark/benchmark.h"

namespace benchmark::internal {

namespace {

// The BENCHMARK macros register from static initialisers, which may run before those of this
// source. A static inside the function exists from its first use, whatever that order is. Holding
// pointers keeps each Benchmark at its address while the vector grows, which the pointers given
// out by Register depend on.
std::vector<std::unique_ptr<Benchmark>>& Registry() {
    static std::vector<std::unique_ptr<Benchmark>> benchmarks;
    return benchmarks;
}

// The defaults select every benchmark with a name, run it once for at least half a second, and
// write no JSON, since an empty out means no file.
struct Options {
    std::string filter = ".";
    int repetitions = 1;
    double minSeconds = 0.5;
    bool interleave = false;
    std::string out;
};

// The result of one repetition. Seconds and bytes are totals over all its iterations; the output
// functions divide them. The benchmark pointer refers to an entry of the registry, which keeps it
// alive.
struct Run {
    const Benchmark* benchmark;
    int repetition;
    int64_t iterations;
    double seconds;
    int64_t bytes;
    std::map<std::string, double> counters;
    bool failed;
    std::string error;
};

constexpr int64_t kMaxIterations = 1000000000;

// Accepts only "name=value" with at least one character of value; otherwise it leaves value
// unchanged. The check for '=' right after the name keeps "--benchmark_out" from matching
// "--benchmark_out_format=json", which has '_' there.
bool Flag(std::string_view arg, std::string_view name, std::string& value) {
    if (arg.size() <= name.size() + 1 || arg.substr(0, name.size()) != name ||
        arg[name.size()] != '=') {
        return false;
    }
    value = arg.substr(name.size() + 1);
    return true;
}

bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        std::string value;
        std::string_view arg = argv[i];
        if (Flag(arg, "--benchmark_filter", value)) {
            options.filter = value;
        } else if (Flag(arg, "--benchmark_repetitions", value)) {
            // atoi gives 0 for text that is not a number, which is raised to 1 here.
            options.repetitions = std::max(1, std::atoi(value.c_str()));
        } else if (Flag(arg, "--benchmark_min_time", value)) {
            // Seconds, with or without the "s" of newer Google Benchmarks.
            options.minSeconds = std::strtod(value.c_str(), nullptr);
        } else if (Flag(arg, "--benchmark_enable_random_interleaving", value)) {
            options.interleave = value == "true";
        } else if (Flag(arg, "--benchmark_out", value)) {
            options.out = value;
        } else if (Flag(arg, "--benchmark_out_format", value) && value == "json") {
            // JSON is the one format written, so this needs no setting; another format falls
            // through to the error below.
            continue;
        } else {
            std::fprintf(stderr, "unknown or unsupported option: %s\n", argv[i]);
            return false;
        }
    }
    return true;
}

// The benchmark function runs the timed loop itself through the State. The results are read after
// it returns, because counters and bytes are usually set after that loop.
Run RunOnce(const Benchmark& benchmark, int repetition, int64_t iterations) {
    State state(iterations);
    benchmark.Run(state);
    return {&benchmark,    repetition,     state.iterations(), state.Seconds(),
            state.Bytes(), state.counters, state.Failed(),     state.Error()};
}

// The first repetition of a benchmark looks for an iteration count that lasts the minimum
// time, growing it as Google Benchmark does; the later repetitions keep that count.
Run Calibrate(const Benchmark& benchmark, int repetition, double minSeconds) {
    int64_t iterations = 1;
    for (;;) {
        Run run = RunOnce(benchmark, repetition, iterations);
        // A failed run has to end the search: leaving the loop with break skips the check that
        // stops the clock, so its time stays 0 and the count would grow to the limit.
        if (run.failed || run.seconds >= minSeconds || iterations >= kMaxIterations) {
            return run;
        }
        // A run shorter than a tenth of the minimum is too short to extrapolate from, so the count
        // grows tenfold; otherwise it aims 40% past the minimum. With a minimum of 0.5 s and 1 ms
        // per iteration, the counts are 1, 10, 100 and then about 700, which takes about 0.7 s.
        double multiplier =
            run.seconds / minSeconds > 0.1 ? minSeconds * 1.4 / std::max(run.seconds, 1e-9) : 10.0;
        auto next = static_cast<int64_t>(multiplier * static_cast<double>(iterations));
        // The count has to rise by at least one or the search could repeat itself: one iteration
        // of 0.4 s gives a multiplier of 1.75, which truncates to 1, so 2 is used.
        iterations = std::min(std::max(next, iterations + 1), kMaxIterations);
    }
}

// Indexed by the enumerator's value, as in UnitsPerSecond, so a new TimeUnit needs an entry at the
// same position in both tables.
const char* UnitName(TimeUnit unit) {
    constexpr const char* kNames[] = {"ns", "us", "ms", "s"};
    return kNames[unit];
}

double UnitsPerSecond(TimeUnit unit) {
    constexpr double kScale[] = {1e9, 1e6, 1e3, 1.0};
    return kScale[unit];
}

// Makes a JSON string: quotes and backslashes are escaped, and control characters such as a
// newline become spaces. The cast matters where char is signed, as bytes of UTF-8 text would
// otherwise be negative and count as control characters.
std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
    }
    return out + "\"";
}

void WriteJson(const std::vector<Run>& runs, int repetitions, std::FILE* out) {
    std::fprintf(out, "{\n  \"context\": {\"library\": \"bench/harness\"},\n  \"benchmarks\": [");
    // Written before each record and changed to a comma after the first, so no comma follows the
    // last one.
    const char* separator = "\n";
    for (const Run& run : runs) {
        const Benchmark& b = *run.benchmark;
        double perIteration =
            run.iterations > 0 ? run.seconds / static_cast<double>(run.iterations) : 0.0;
        std::string name = Quoted(b.Name());
        std::fprintf(out,
                     "%s    {\"name\": %s, \"run_name\": %s, \"run_type\": \"iteration\", "
                     "\"repetitions\": %d, \"repetition_index\": %d, \"threads\": 1, "
                     "\"iterations\": %lld, \"real_time\": %.9g, \"time_unit\": \"%s\"",
                     separator, name.c_str(), name.c_str(), repetitions, run.repetition,
                     static_cast<long long>(run.iterations),
                     perIteration * UnitsPerSecond(b.GetUnit()), UnitName(b.GetUnit()));
        // Left out for benchmarks that set no byte count, and for runs without a measured time,
        // which would divide by zero.
        if (run.bytes > 0 && run.seconds > 0) {
            std::fprintf(out, ", \"bytes_per_second\": %.9g",
                         static_cast<double>(run.bytes) / run.seconds);
        }
        for (const auto& [counter, value] : run.counters) {
            std::fprintf(out, ", %s: %.9g", Quoted(counter).c_str(), value);
        }
        if (run.failed) {
            std::fprintf(out, ", \"error_occurred\": true, \"error_message\": %s",
                         Quoted(run.error).c_str());
        }
        std::fprintf(out, "}");
        separator = ",\n";
    }
    std::fprintf(out, "\n  ]\n}\n");
}

void PrintRun(const Run& run) {
    const Benchmark& b = *run.benchmark;
    if (run.failed) {
        std::printf("%-40s ERROR: %s\n", b.Name().c_str(), run.error.c_str());
        return;
    }
    double perIteration = run.seconds / static_cast<double>(std::max<int64_t>(run.iterations, 1));
    std::printf("%-40s %12.4g %s %12lld", b.Name().c_str(),
                perIteration * UnitsPerSecond(b.GetUnit()), UnitName(b.GetUnit()),
                static_cast<long long>(run.iterations));
    for (const auto& [counter, value] : run.counters) {
        std::printf(" %s=%g", counter.c_str(), value);
    }
    std::printf("\n");
}

}  // namespace

// The returned pointer is what the setters chained to BENCHMARK change, so unit and name mark are
// complete only after registration; main reads them later.
Benchmark* Register(const char* name, Function function) {
    Registry().push_back(std::make_unique<Benchmark>(name, function));
    return Registry().back().get();
}

}  // namespace benchmark::internal

// Picks the benchmarks, fixes the order of all repetitions, runs them one after another and then
// writes the JSON. Bad options, a bad filter, no match or an output file that cannot be written
// give exit status 1.
int main(int argc, char** argv) {
    using namespace benchmark::internal;
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        return 1;
    }
    std::regex filter;
    try {
        filter = std::regex(options.filter);
    } catch (const std::regex_error&) {
        std::fprintf(stderr, "not a regular expression: %s\n", options.filter.c_str());
        return 1;
    }
    std::vector<std::pair<const Benchmark*, int>> order;
    for (const auto& b : Registry()) {
        // The filter may match any part of the name, which includes the "/real_time" mark, so a
        // pattern ending in "$" has to allow for it.
        if (std::regex_search(b->Name(), filter)) {
            for (int r = 0; r < options.repetitions; ++r) {
                order.emplace_back(b.get(), r);
            }
        }
    }
    if (order.empty()) {
        std::fprintf(stderr, "no benchmark matches %s\n", options.filter.c_str());
        return 1;
    }
    if (options.interleave) {
        // Each benchmark's first repetition in the new order is the one that calibrates.
        std::shuffle(order.begin(), order.end(), std::mt19937(std::random_device()()));
    }
    // The iteration count found for each benchmark; having no entry here is what makes a
    // repetition calibrate.
    std::map<const Benchmark*, int64_t> iterations;
    std::vector<Run> runs;
    for (const auto& [b, repetition] : order) {
        auto known = iterations.find(b);
        Run run = known == iterations.end() ? Calibrate(*b, repetition, options.minSeconds)
                                            : RunOnce(*b, repetition, known->second);
        // emplace leaves an existing entry alone, so the count from the first run stands for all
        // later repetitions. At least 1 is stored, so that they enter their loop.
        iterations.emplace(b, std::max<int64_t>(run.iterations, 1));
        // Printed before the move below, which may empty the counters and the error text.
        PrintRun(run);
        runs.push_back(std::move(run));
    }
    if (!options.out.empty()) {
        std::FILE* out = std::fopen(options.out.c_str(), "w");
        if (out == nullptr) {
            std::fprintf(stderr, "cannot write %s\n", options.out.c_str());
            return 1;
        }
        WriteJson(runs, options.repetitions, out);
        // Buffered output may reach the disk only at closing, so a full disk can show up here
        // first.
        if (std::fclose(out) != 0) {
            std::fprintf(stderr, "cannot write %s\n", options.out.c_str());
            return 1;
        }
    }
    // A benchmark that reported an error does not change the exit status; it shows in the printed
    // line and in the JSON record.
    return 0;
}
