#pragma once

#include <chrono>
#include <string>

#include "protocol/Stamp.h"

// The stamp of a moment in UTC, day of week included.
Stamp StampAt(std::chrono::system_clock::time_point t);

// The stamp a published list gets: `now`, or, when `held` is not earlier than that (a clock set
// back, a stamp written by hand in the future or out of range), the first valid stamp after
// `held`. PCs take a list only when its stamp is strictly later than theirs. A ToolError when no
// valid stamp follows `held`.
Stamp NextStamp(const Stamp& held, std::chrono::system_clock::time_point now);

// The list file `text` with its stamp set by NextStamp, everything else kept in its order. The
// result follows every rule of a list file; a ToolError says why it cannot. A stamp more than a
// day ahead of `now` is not followed (a ToolError) unless `toNow`, which gives `now` whatever
// the stamp held.
std::string RestampListText(const std::string& text, std::chrono::system_clock::time_point now,
                            Stamp& given, bool toNow = false);

// Replaces `path` by a file holding `text` in one step: a temporary file in the same folder,
// written, flushed to disk and renamed over it, so that a reader sees the old file or the new
// one, never part of either. The new file keeps the old one's permission bits.
void ReplaceFileAtomically(const std::string& path, const std::string& text);
