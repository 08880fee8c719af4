#pragma once

// The name of the event that asks for a rebuild of the watched table. The module's watch-list
// worker waits on it; the agent signals it after it has stored a newer effect-menu list, and
// the operator's tool signals it from outside.
inline constexpr char kWatchListEventName[] = "541054E2-984F-4fbf-8BBC-7E969A5566E1";
