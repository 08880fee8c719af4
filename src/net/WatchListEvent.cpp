/*
 * Defines the rebuild event, which starts out closed: constructing it creates nothing.
 */
#include "net/WatchListEvent.h"
#include "BasePlatform/ModuleGlobal.h"

ORVANE_MODULE_GLOBAL os::NamedEvent g_hWatchListEvent;
