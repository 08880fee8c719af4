#include "detect/WatchTrace.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "BasePlatform/Trace.h"
#include "detect/OrvaneDetect.h"

namespace {

// A trace line built in place: no allocation, and a part that does not fit whole is left out
// (the caller counts it) instead of cut.
class LineBuffer {
public:
    // Room kept at the end for the count of what was left out.
    static constexpr size_t kTailRoom = 48;

    bool Append(const char* format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
    {
        va_list args;
        va_start(args, format);
        size_t room = sizeof m_text - kTailRoom - m_length;
        int written = std::vsnprintf(m_text + m_length, room, format, args);
        va_end(args);
        if (written < 0 || static_cast<size_t>(written) >= room) {
            m_text[m_length] = '\0';
            return false;
        }
        m_length += static_cast<size_t>(written);
        return true;
    }
    // Always fits: it goes into the room kept.
    void AppendTail(const char* format, unsigned count) {
        std::snprintf(m_text + m_length, sizeof m_text - m_length, format, count);
    }
    const char* Text() const {
        return m_text;
    }

private:
    char m_text[1800] = {};
    size_t m_length = 0;
};

}  // namespace

void TraceWatchedNames(const CWatchMap& watched) {
    if (!CTrace::IsOn() || watched.empty()) {
        return;
    }
    LineBuffer line;
    line.Append("watching:");
    size_t named = 0;
    for (const auto& [name, entry] : watched) {
        if (named == kNamedExecutables ||
            !line.Append("%s %s", named == 0 ? "" : ",", name.c_str())) {
            break;
        }
        ++named;
    }
    if (named < watched.size()) {
        line.AppendTail(" and %u more", static_cast<unsigned>(watched.size() - named));
    }
    CTrace::Write(line.Text());
}

void TraceMissingPackageIds(const MissingPackageIds& missing) {
    if (!CTrace::IsOn() || missing.count == 0) {
        return;
    }
    LineBuffer line;
    line.Append("not in the catalog: %u package id%s of the list:", missing.count,
                missing.count == 1 ? "" : "s");
    uint32_t named = 0;
    for (; named < missing.count && named < MissingPackageIds::kNamed; ++named) {
        line.Append("%s %u", named == 0 ? "" : ",", missing.first[named]);
    }
    if (named < missing.count) {
        line.AppendTail(" and %u more", missing.count - named);
    }
    CTrace::Write(line.Text());
}

void TraceRunTime(const CString& name, const WatchEntry& entry, uint32_t endTick) {
    if (!CTrace::IsOn()) {
        return;
    }
    constexpr uint32_t kPeriodMs = COrvaneDetect::kCountdownPeriodMs;
    // Unsigned difference: right across the wrap of the tick count.
    uint32_t ranMs = endTick - entry.m_dwStartTick;
    uint32_t ranSeconds = static_cast<uint32_t>((uint64_t{ranMs} + 500) / 1000);
    auto ticks = static_cast<uint32_t>(uint64_t{entry.m_dwMinRunSeconds} * 1000 / kPeriodMs);
    // The ticks fall on the module's own clock, not from the game's start, and the minimum is
    // rounded down to whole ticks: a run can count as long enough short of its minimum.
    bool countedShort = entry.m_dwCountdown == 0 && ranSeconds < entry.m_dwMinRunSeconds;
    ORVANE_TRACE("%s ran about %u s, minimum %u s, counted in %u-s ticks: %u of %u tick%s left%s",
                 name.c_str(), ranSeconds, entry.m_dwMinRunSeconds, kPeriodMs / 1000,
                 entry.m_dwCountdown, ticks, ticks == 1 ? "" : "s",
                 countedShort ? " (the ticks fall on the module's own clock, not from the game's "
                                "start, so a run counts up to one tick short of its minimum "
                                "rounded down to whole ticks)"
                              : "");
}
