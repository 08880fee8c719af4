#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "protocol/EffectMenuList.h"

// The network agent as the detector uses it.
class INetAgent {
public:
    virtual ~INetAgent() = default;
    virtual bool Init() = 0;
    // One query cycle; blocks for at least five seconds.
    virtual void QueryEffectMenu() = 0;
    // Lets `read` see the stored list under the agent's lock, so that the list cannot change
    // while it is read; the caller holds the detector's lock.
    virtual void ReadEffectMenu(
        const std::function<void(const std::vector<EffectMenuItem>&)>& read) = 0;
    // How long a watched game must run before its end counts; read without the agent's lock.
    virtual uint32_t MinRunSeconds() const = 0;
};
