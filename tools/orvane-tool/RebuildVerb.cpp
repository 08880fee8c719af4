#include <cstdio>

#include "common/ToolError.h"
#include "net/WatchListEvent.h"
#include "orvane-tool/Verbs.h"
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
