#pragma once

#include <cstdint>
#include <map>

#include "BasePlatform/MbString.h"

// One value of the watched table (what to watch) or of the running table (what is being
// tracked).
struct WatchEntry {
    uint32_t m_dwProcessId = 0;  // the running game's process id; 0 in the watched table
    uint32_t m_dwPackageId = 0;
    int32_t m_nLabelId = 0;      // shown after the game by a version-7 client
    int32_t m_nClassId = 0;      // shown after the game by a version-8 client
    uint32_t m_dwCountdown = 0;  // 5-second ticks left before an exit counts
    // Running table only: the tick of the scan that began the tracking, and the minimum run
    // time then in force; for the trace of the game's end.
    uint32_t m_dwStartTick = 0;
    uint32_t m_dwMinRunSeconds = 0;

    bool operator==(const WatchEntry&) const = default;
};

// Executable file names compared byte for byte (multibyte-aware order): the same letters in
// another case are another key.
struct CMbsLess {
    bool operator()(const CString& a, const CString& b) const {
        return MbsCmp(a.c_str(), b.c_str()) < 0;
    }
};

using CWatchMap = std::map<CString, WatchEntry, CMbsLess>;
