#pragma once

// The module's life as its host sees it: one attach when it is loaded, one detach when it is
// unloaded or the host ends.
namespace module {

inline constexpr char kSingleInstanceName[] = "55FBE12F-A1C3-4e03-B5F6-9CA804812B01";

// Takes the single-instance name and starts the start-up thread; false refuses the load (the
// name is taken in this logon session). Waits for nothing.
bool OnProcessAttach();

// Stops the agent, then the detector. `processEnding`: the host is ending and its other threads
// are already gone (Windows), so nothing that needs them is done.
void OnProcessDetach(bool processEnding);

}  // namespace module
