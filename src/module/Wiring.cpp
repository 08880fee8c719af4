#include "module/Wiring.h"

#include <mutex>

#include "BasePlatform/ModuleGlobal.h"
#include "BasePlatform/SingletonHandler.h"
#include "detect/DetectorPorts.h"
#include "detect/OrvaneDetect.h"
#include "net/AgentPorts.h"
#include "net/NetBarManage.h"
#include "net/WatchListEvent.h"
#include "os/NamedEvent.h"

// Signalled by the agent after it has stored a newer effect-menu list; the detector's worker
// waits on it. Open from the detector's start to its stop.
ORVANE_MODULE_GLOBAL os::NamedEvent g_hWatchListEvent;

namespace module {

namespace {

// The start-up, the watch-list worker and the timers may each ask for the agent first: one of
// them builds its ports and makes it.
std::mutex g_agentMaking;

INetAgent* Agent() {
    if (CNetBarManage* agent = CSingletonHandler<CNetBarManage>::Existing()) {
        return agent;
    }
    std::lock_guard<std::mutex> one(g_agentMaking);
    if (CNetBarManage* agent = CSingletonHandler<CNetBarManage>::Existing()) {
        return agent;
    }
    AgentPorts ports = SystemAgentPorts();
    ports.signalRebuild = [] { g_hWatchListEvent.Signal(); };
    return CSingletonHandler<CNetBarManage>::Create(ports);
}

}  // namespace

COrvaneDetect* CreateDetector() {
    DetectorPorts ports = SystemDetectorPorts();
    ports.agent = Agent;
    ports.rebuildEvent = &g_hWatchListEvent;
    ports.eventName = kWatchListEventName;
    return CSingletonHandler<COrvaneDetect>::Create(ports);
}

}  // namespace module
