#pragma once

// The module's life as its host sees it: one attach when it is loaded, one detach when it is
// unloaded or the host ends. The attach and the detach belong to the host-facing image
// (DllMain.cpp, SharedObjectEntry.cpp), and Start and Stop run in the core (CoreMain.cpp), on a
// thread of its own.
namespace module {

inline constexpr char kSingleInstanceName[] = "55FBE12F-A1C3-4e03-B5F6-9CA804812B01";

// Traces the load and takes the single-instance name; false refuses the load (the name is taken
// in this logon session, or by an earlier load in this process). Waits for nothing.
bool TakeInstance();
// At an unload: gives the single-instance name back when the test setting
// ORVANE_TEST_RELEASE_INSTANCE=1 asks for it, so that one host can load the module again and
// again (the unload stress test). Without it the name stays taken for the host process's life.
void ReleaseInstanceForTest();

// Builds the objects through which the module reaches the system (timers, name service, process
// snapshot, launch, the client's files), each otherwise built at its first use. Called (on
// Linux) before the core hooks the end of the process: objects built before the hook are torn
// down after it, once the module's threads have stopped; one built later would be torn down
// first.
void BuildSystemPorts();

// Starts the start-up thread. Waits for nothing.
void Start();

// Makes every wait of the module give way, waits for its threads, then stops the agent and the
// detector in that order and lets them go. Harmless when Start was never called. Runs on a
// thread of the core, never under the loader's lock.
void Stop();

}  // namespace module
