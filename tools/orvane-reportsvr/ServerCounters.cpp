#include "orvane-reportsvr/ServerCounters.h"

namespace {

// Indexed by Drop, so the names must stay in the order of the enum, and a new reason needs its
// name here.
const char* const kDropNames[ServerCounters::kDropCount] = {
    "not_a_request", "no_list", "not_loaded", "bad_source", "rate_limited", "send_failed"};

void Counter(std::string& out, const char* name, const char* help, uint64_t value) {
    out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " counter\n" + name +
           " " + std::to_string(value) + "\n";
}

}  // namespace

void ServerCounters::LoadError(const std::string& file) {
    std::lock_guard lock(m_mutex);
    // A file's first error creates its entry at 0 before the increment, so files without errors
    // have no line.
    ++m_loadErrors[file];
}

std::string ServerCounters::Prometheus() const {
    std::string out;
    Counter(out, "orvane_reportsvr_requests_total", "Datagrams received.",
            m_requests.load(std::memory_order_relaxed));
    Counter(out, "orvane_reportsvr_answers_total", "Lists sent.", Answers());
    Counter(out, "orvane_reportsvr_bytes_out_total", "Bytes of the lists sent.",
            m_bytesOut.load(std::memory_order_relaxed));
    Counter(out, "orvane_reportsvr_rate_limited_total",
            "Requests not answered because their source or its /24 was over its budget.",
            Drops(kRateLimited));
    out +=
        "# HELP orvane_reportsvr_drops_total Datagrams not answered, by reason.\n"
        "# TYPE orvane_reportsvr_drops_total counter\n";
    // Reasons that never occurred are written too, with 0.
    for (size_t i = 0; i < kDropCount; ++i) {
        out += std::string("orvane_reportsvr_drops_total{reason=\"") + kDropNames[i] + "\"} " +
               std::to_string(Drops(static_cast<Drop>(i))) + "\n";
    }
    out +=
        "# HELP orvane_reportsvr_load_errors_total Times a list file was found that does not "
        "load.\n# TYPE orvane_reportsvr_load_errors_total counter\n";
    std::lock_guard lock(m_mutex);
    for (const auto& [file, count] : m_loadErrors) {
        // File names are <BarId>.json or default.json, nothing that needs escaping.
        out += "orvane_reportsvr_load_errors_total{file=\"" + file + "\"} " +
               std::to_string(count) + "\n";
    }
    return out;
}
