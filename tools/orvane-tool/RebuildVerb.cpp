/*
 * Signals the event named by kWatchListEventName; the exit status is 1, with a line on standard
 * error, when signalling fails.
 */
#include <cstdio>

#include "ToolError.h"
#include "Verbs.h"
#include "net/WatchListEvent.h"
#include "os/NamedEvent.h"

int Rebuild(const std::vector<std::string>& args) {
    if (!args.empty()) {
        throw ToolError("rebuild takes no arguments");
    }
    if (!os::SignalNamedEvent(kWatchListEventName)) {
        std::fprintf(stderr, "orvane-tool: no running module of this user to signal\n");
        return 1;
    }
    return 0;
}
