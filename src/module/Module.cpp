#include "module/Module.h"

#include "BasePlatform/SingletonHandler.h"
#include "BasePlatform/Trace.h"
#include "build/BuildInfo.h"
#include "detect/OrvaneDetect.h"
#include "net/NetBarManage.h"
#include "os/SingleInstance.h"
#include "os/Thread.h"

namespace module {

namespace {

os::Thread g_startupThread;

void StartupThreadProc(void*) {
    COrvaneDetect* detector = CSingletonHandler<COrvaneDetect>::Instance();
    if (detector == nullptr) {
        ORVANE_TRACE("no memory for the detector");
        return;
    }
    bool running = detector->Start();
    ORVANE_TRACE("start %s", running ? "done" : "stopped early");
}

}  // namespace

bool OnProcessAttach() {
    ORVANE_TRACE("OrvaneDetect %s loaded (commit %s, %s)", build::Version(), build::Commit(),
                 build::Kind());
    if (!os::TakeSingleInstance(kSingleInstanceName)) {
        ORVANE_TRACE(
            "not started: another copy is active in this session, or its name cannot be "
            "taken (see above)");
        return false;
    }
    if (!g_startupThread.Start(StartupThreadProc, nullptr)) {
        ORVANE_TRACE("cannot start the start-up thread");
    }
    return true;
}

void OnProcessDetach(bool processEnding) {
    if (processEnding) {
        ORVANE_TRACE("unloaded: the host process is ending");
        return;
    }
    CNetBarManage* agent = CSingletonHandler<CNetBarManage>::Instance();
    COrvaneDetect* detector = CSingletonHandler<COrvaneDetect>::Instance();
    // A start that is still under way gives up at its next step; it is waited for, so that it
    // cannot set anything up after the stops below. The detector is told first: the agent's stop
    // wakes the start from its wait for the LAN, and the start must then find the detector
    // stopping, or it would go on to make the timers while the loader lock is held here (on
    // Windows, winmm's timer start needs that lock, and the start would hang until the join
    // ends it by force, leaving winmm's lock taken).
    if (detector != nullptr) {
        detector->RequestStop();
    }
    if (agent != nullptr) {
        agent->RequestStop();
    }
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
