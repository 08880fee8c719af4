/*
 * Turns the views read from FleetTable into JSON. CafeJson builds the object for one café;
 * FleetJson puts one per café in an array beside the table's totals, and CafePcsJson extends the
 * same object with a list of PCs, so a café has the same fields in both.
 */
#include "orvane-reportsvr/FleetJson.h"

#include "common/Ipv4Endpoint.h"
#include "common/StampJson.h"

Json CafeJson(const FleetTable::Cafe& cafe) {
    Json out = Json::object();
    out["barId"] = cafe.barId;
    // A café without a name has no "name" key at all, while a missing stamp is written as null.
    if (!cafe.name.empty()) {
        out["name"] = cafe.name;
    }
    out["stamp"] = cafe.published ? StampToJson(*cafe.published) : Json(nullptr);
    out["pcs"] = cafe.pcs;
    out["onPublished"] = cafe.onPublished;
    Json states = Json::object();
    // Zero counts are written too, so readers find each state's key in every café.
    for (size_t s = 0; s < FleetTable::kStateCount; ++s) {
        states[FleetTable::StateName(static_cast<FleetTable::State>(s))] = cafe.counts[s];
    }
    out["states"] = std::move(states);
    out["lastRequest"] = cafe.lastRequest;
    return out;
}

Json FleetJson(const FleetTable::View& view, int64_t silentSeconds) {
    Json cafes = Json::array();
    for (const FleetTable::Cafe& cafe : view.cafes) {
        cafes.push_back(CafeJson(cafe));
    }
    Json out = Json::object();
    out["pcs"] = view.pcs;
    out["slots"] = view.slots;
    out["evicted"] = view.evicted;
    out["silentSeconds"] = silentSeconds;
    out["cafes"] = std::move(cafes);
    return out;
}

Json CafePcsJson(const FleetTable::Cafe& cafe, const std::vector<FleetTable::Pc>& pcs) {
    Json list = Json::array();
    for (const FleetTable::Pc& pc : pcs) {
        Json item = Json::object();
        item["address"] = AddressText(pc.address);
        item["stamp"] = StampToJson(pc.held);
        item["state"] = FleetTable::StateName(pc.state);
        item["firstSeen"] = pc.firstSeen;
        item["lastSeen"] = pc.lastSeen;
        list.push_back(std::move(item));
    }
    // Starts from the café's own object, so "pcList" is the only addition.
    Json out = CafeJson(cafe);
    out["pcList"] = std::move(list);
    return out;
}
