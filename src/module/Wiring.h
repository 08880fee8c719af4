#pragma once

class COrvaneDetect;

// The module builds its objects' ports and wires them to each other here, and nowhere else: the
// detector and the agent get the system's ports, the detector finds the agent through its
// holder, and the agent wakes the detector's worker through the rebuild event that both are
// handed.
namespace module {

// The detector of this life, from its holder, with the system's ports, the module's agent and
// the rebuild event; null when there is no memory for it. The agent itself is made at the
// detector's first ask for it.
COrvaneDetect* CreateDetector();

}  // namespace module
