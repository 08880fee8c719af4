#include "module/Module.h"

#include <atomic>

#include "BasePlatform/SingletonHandler.h"
#include "BasePlatform/Trace.h"
#include "client/ProcessSource.h"
#include "config/NameService.h"
#include "detect/DetectorPorts.h"
#include "detect/OrvaneDetect.h"
#include "module/Wiring.h"
#include "net/NetBarManage.h"
#include "os/Resolver.h"
#include "os/Thread.h"
#include "os/TimerService.h"

namespace module {

namespace {

os::Thread g_startupThread;
// Set by Start and cleared by the first step of Stop: a copy that was refused never made the
// agent or the detector, and its stop must not make them either. Sequentially consistent, as
// the holders' pointers: either the stop finds the detector made, or the start-up finds the stop
// begun and does not start it.
std::atomic<bool> g_started{false};

void StartupThreadProc(void*) {
    COrvaneDetect* detector = CreateDetector();
    if (detector == nullptr) {
        ORVANE_TRACE("no memory for the detector");
        return;
    }
    bool running = g_started.load() && detector->Start();
    ORVANE_TRACE("start %s", running ? "done" : "stopped early");
}

}  // namespace

void BuildSystemPorts() {
    os::SystemTimerService();
    SystemNameService();
    SystemProcessSource();
    SystemProcessSnapshot();
    SystemClientLauncher();
    SystemClientData();
}

void Start() {
    g_started = true;
    os::AllowNameLookups();
    if (!g_startupThread.Start(StartupThreadProc, nullptr)) {
        ORVANE_TRACE("cannot start the start-up thread");
    }
}

void Stop() {
    if (!g_started.exchange(false)) {
        return;
    }
    // Only what this life made is stopped: an object that a failed start never made is not
    // made now.
    COrvaneDetect* detector = CSingletonHandler<COrvaneDetect>::Existing();
    // A start that is still under way gives up at its next step; it is waited for, so that it
    // cannot set anything up after the stops below. The detector is told first: the agent's stop
    // wakes the start from its wait for the LAN, and the start must then find the detector
    // stopping, or it would go on to make the timers.
    if (detector != nullptr) {
        detector->RequestStop();
    }
    // Looked for once the detector stops: a start that makes the agent after this finds the
    // detector stopping and leaves the agent idle, which the holder's Destroy then deletes.
    CNetBarManage* agent = CSingletonHandler<CNetBarManage>::Existing();
    if (agent != nullptr) {
        agent->RequestStop();
    }
    // A name server that does not answer would hold the stop for its time-outs.
    os::AbandonNameLookups();
    g_startupThread.Join();
    if (agent != nullptr) {
        agent->Stop();
    }
    if (detector != nullptr) {
        detector->Stop();
    }
    CSingletonHandler<COrvaneDetect>::Destroy();
    CSingletonHandler<CNetBarManage>::Destroy();
    ORVANE_TRACE("unloaded: stopped");
}

}  // namespace module
