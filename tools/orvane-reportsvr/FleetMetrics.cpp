/*
 * Writes a FleetTable view as Prometheus text, one metric family after another: a Head, then its
 * samples. The café loop runs once per family, because the format wants all samples of a family
 * together.
 */
#include "orvane-reportsvr/FleetMetrics.h"

#include <cstdio>

namespace {

// Must be called once per family and before its samples. `help` goes out unescaped, so it must
// hold no line break or backslash.
void Head(std::string& out, const char* name, const char* type, const char* help) {
    out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
}

}  // namespace

std::string FleetPrometheus(const FleetTable::View& view) {
    std::string out;
    Head(out, "orvane_reportsvr_pcs", "gauge",
         "PCs by cafe and state against the cafe's published list.");
    for (const FleetTable::Cafe& cafe : view.cafes) {
        for (size_t s = 0; s < FleetTable::kStateCount; ++s) {
            // The label values need no escaping: one is decimal digits, the other a fixed word
            // from StateName.
            out += "orvane_reportsvr_pcs{bar_id=\"" + std::to_string(cafe.barId) + "\",state=\"" +
                   FleetTable::StateName(static_cast<FleetTable::State>(s)) + "\"} " +
                   std::to_string(cafe.counts[s]) + "\n";
        }
    }
    Head(out, "orvane_reportsvr_published_stamp_seconds", "gauge",
         "The stamp of the list a cafe is served, as a Unix time.");
    for (const FleetTable::Cafe& cafe : view.cafes) {
        // A café with no list gets no sample, since a 0 would read as a stamp from 1970.
        if (cafe.published) {
            char value[32];
            // Three decimals keep the stamp's milliseconds: half a second past 1700000000 is
            // written 1700000000.500.
            std::snprintf(value, sizeof value, "%.3f", StampUnixSeconds(*cafe.published));
            out += "orvane_reportsvr_published_stamp_seconds{bar_id=\"" +
                   std::to_string(cafe.barId) + "\"} " + value + "\n";
        }
    }
    Head(out, "orvane_reportsvr_fleet_pcs", "gauge", "PCs in the fleet table.");
    out += "orvane_reportsvr_fleet_pcs " + std::to_string(view.pcs) + "\n";
    Head(out, "orvane_reportsvr_fleet_slots", "gauge", "PCs the fleet table keeps at most.");
    out += "orvane_reportsvr_fleet_slots " + std::to_string(view.slots) + "\n";
    Head(out, "orvane_reportsvr_fleet_evicted_total", "counter",
         "PCs pushed out of the full fleet table by new ones.");
    out += "orvane_reportsvr_fleet_evicted_total " + std::to_string(view.evicted) + "\n";
    return out;
}
