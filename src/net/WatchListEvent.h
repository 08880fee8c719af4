#pragma once

#include "os/NamedEvent.h"

// The name of the event that asks for a rebuild of the watched table.
inline constexpr char kWatchListEventName[] = "541054E2-984F-4fbf-8BBC-7E969A5566E1";

// Signalled by the network agent after it has stored a newer effect-menu list; the detector's
// worker waits on it. Open from the detector's start to its stop.
extern os::NamedEvent g_hWatchListEvent;
