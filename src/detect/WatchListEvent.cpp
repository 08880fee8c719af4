/*
 * Defines the named event as a single global object with static storage duration.
 */
#include "detect/WatchListEvent.h"

os::NamedEvent g_hWatchListEvent;
