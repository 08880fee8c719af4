#pragma once

// The benchmark harness of the Windows builds. Debian builds Google Benchmark for Linux only, so
// the Windows builds compile the same benchmark sources against this small harness instead: it
// offers the part of Google Benchmark's interface that those sources use, and Harness.cpp runs
// them and writes its results in Google Benchmark's JSON form, which bench/run reads. It times
// wall-clock time only, with the steady clock.
#include <chrono>
#include <cstdint>
#include <map>
#include <string>

namespace benchmark {

enum TimeUnit { kNanosecond, kMicrosecond, kMillisecond, kSecond };

// Keeps the compiler from dropping the computation of `value`: its address escapes into an
// assembly statement that may read and write any memory.
template <typename T>
inline void DoNotOptimize(const T& value) {
    asm volatile("" : : "g"(&value) : "memory");
}

class State {
public:
    explicit State(int64_t iterations) : m_iterations(iterations), m_remaining(iterations) {}

    // What `for (auto _ : state)` binds: marked, so that the unused `_` draws no warning.
    struct [[maybe_unused]] Value {};
    class Iterator {
    public:
        explicit Iterator(State* state) : m_state(state) {}
        Value operator*() const { return {}; }
        Iterator& operator++() {
            --m_state->m_remaining;
            return *this;
        }
        // The clock stops when the last iteration is done (or an error cut the loop short).
        bool operator!=(const Iterator&) const {
            if (m_state->m_remaining > 0) {
                return true;
            }
            m_state->Stop();
            return false;
        }

    private:
        State* m_state;
    };

    Iterator begin() {
        m_started = std::chrono::steady_clock::now();
        m_running = true;
        return Iterator(this);
    }
    Iterator end() { return Iterator(this); }

    // Ends the benchmark at the next check of its loop; the run is reported as failed.
    void SkipWithError(const char* message) {
        m_error = message;
        m_failed = true;
        m_remaining = 0;
    }
    // The iterations done so far.
    int64_t iterations() const { return m_iterations - m_remaining; }
    void SetBytesProcessed(int64_t bytes) { m_bytes = bytes; }

    std::map<std::string, double> counters;

    bool Failed() const { return m_failed; }
    const std::string& Error() const { return m_error; }
    int64_t Bytes() const { return m_bytes; }
    double Seconds() const { return m_seconds; }

private:
    void Stop() {
        if (m_running) {
            m_seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - m_started).count();
            m_running = false;
        }
    }

    int64_t m_iterations;
    int64_t m_remaining;
    int64_t m_bytes = 0;
    bool m_running = false;
    bool m_failed = false;
    std::string m_error;
    std::chrono::steady_clock::time_point m_started;
    double m_seconds = 0;
};

namespace internal {

using Function = void (*)(State&);

// One registered benchmark; the setters mirror Google Benchmark's, for the same call chains.
class Benchmark {
public:
    Benchmark(const char* name, Function function) : m_name(name), m_function(function) {}
    Benchmark* Unit(TimeUnit unit) {
        m_unit = unit;
        return this;
    }
    // Every time of this harness is real time; the name carries the mark all the same, as the
    // reader of the results expects it.
    Benchmark* UseRealTime() {
        m_realTimeMark = true;
        return this;
    }

    std::string Name() const { return m_realTimeMark ? m_name + "/real_time" : m_name; }
    TimeUnit GetUnit() const { return m_unit; }
    void Run(State& state) const { m_function(state); }

private:
    std::string m_name;
    Function m_function;
    TimeUnit m_unit = kNanosecond;
    bool m_realTimeMark = false;
};

Benchmark* Register(const char* name, Function function);

}  // namespace internal
}  // namespace benchmark

#define ORVANE_BENCH_CONCAT2(a, b) a##b
#define ORVANE_BENCH_CONCAT(a, b) ORVANE_BENCH_CONCAT2(a, b)
#define BENCHMARK(function)                                                              \
    [[maybe_unused]] static ::benchmark::internal::Benchmark* const ORVANE_BENCH_CONCAT( \
        orvaneBenchmark, __LINE__) = ::benchmark::internal::Register(#function, function)
