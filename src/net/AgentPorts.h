#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "config/DNCfg.h"
#include "config/NameService.h"
#include "os/NetInterfaces.h"
#include "os/UdpSocket.h"

// What the network agent asks of the world, so that tests can put fakes in its place.
struct AgentPorts {
    std::unique_ptr<os::IUdpSocket> (*createSocket)();
    INameService* names;
    std::vector<os::Ipv4Subnet> (*localSubnets)();
    // Wakes the detector's worker to rebuild the watched table.
    void (*signalRebuild)();
    // Reads the café identity; false leaves the default.
    bool (*readBarId)(uint32_t& barId);
    CDNCfg* cfg;
    // Where the configuration file is looked for; empty: the drives' usual places.
    std::vector<std::string> cfgPaths;
    uint32_t answerWaitMs = 5000;   // how long a query cycle waits for the LAN
    uint32_t errorPauseMs = 30000;  // the receive loop's pause after a bad datagram
};

AgentPorts SystemAgentPorts();
