#pragma once

#include <cstddef>
#include <cstdint>

#include "BasePlatform/MbString.h"
#include "detect/WatchEntry.h"

// The lines beside the detector's own that let a technician see what it watches and why a
// game's end did or did not start the client.

// The list's package ids that the catalog does not hold: the first few kept, the rest only
// counted, so that a list of thousands of ids costs no memory here.
struct MissingPackageIds {
    static constexpr size_t kNamed = 8;
    uint32_t first[kNamed] = {};
    uint32_t count = 0;

    void Add(uint32_t id) {
        if (count < kNamed) {
            first[count] = id;
        }
        ++count;
    }
};

// The watched executables by name, the first kNamedExecutables and a count of the rest.
inline constexpr size_t kNamedExecutables = 32;
void TraceWatchedNames(const CWatchMap& watched);
// Nothing when every id was found.
void TraceMissingPackageIds(const MissingPackageIds& missing);
// A tracked game's end: how long the scans saw it run, its minimum and the countdown left.
void TraceRunTime(const CString& name, const WatchEntry& entry, uint32_t endTick);
