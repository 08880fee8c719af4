#pragma once

#include <cstdint>

#include "net/WatchEntry.h"

// The network agent as the detector uses it.
class INetAgent {
public:
    virtual ~INetAgent() = default;
    virtual bool Init() = 0;
    // One query cycle; blocks for at least five seconds.
    virtual void QueryEffectMenu() = 0;
    // Refills `watched` from the stored list and the package catalog; the caller holds the
    // detector's lock. The number of entries afterwards.
    virtual uint32_t BuildWatchList(CWatchMap& watched) = 0;
    // How long a watched game must run before its end counts; read without the agent's lock.
    virtual uint32_t MinRunSeconds() const = 0;
};

// The module's one agent, or null when it cannot be created.
INetAgent* TheNetAgent();
