#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/DNCfg.h"
#include "config/NameService.h"
#include "os/Clock.h"
#include "os/NetInterfaces.h"
#include "os/UdpSocket.h"

// Where the café identity is kept: the REG_DWORD value BarId under HKEY_LOCAL_MACHINE.
inline constexpr char kBarIdKey[] = "SOFTWARE\\Brellix";
inline constexpr char kBarIdValueName[] = "BarId";

// What the network agent asks of the world, so that tests can put fakes in its place; a fake
// keeps its own state in what it captures.
struct AgentPorts {
    std::function<std::unique_ptr<os::IUdpSocket>()> createSocket;
    INameService* names = nullptr;
    std::function<std::vector<os::Ipv4Subnet>()> localSubnets;
    // Wakes the detector's worker to rebuild the watched table.
    std::function<void()> signalRebuild;
    // Reads the café identity; false leaves the default.
    std::function<bool(uint32_t& barId)> readBarId;
    CDNCfg* cfg = nullptr;
    // Where the configuration file is looked for; empty: the drives' usual places.
    std::vector<std::string> cfgPaths;
    // Milliseconds of a wrapping tick count: the answer limit uses it.
    std::function<uint32_t()> tickCount = os::TickCount;
    // The PC's clock: no LAN list is taken whose stamp lies more than a day after it.
    std::function<std::chrono::system_clock::time_point()> wallClock =
        std::chrono::system_clock::now;
    uint32_t answerWaitMs = 5000;     // how long a query cycle waits for the LAN
    uint32_t errorPauseMs = 1000;     // the receive loop's pause after a socket error
    uint32_t serverAnswerMs = 10000;  // how long after a server request its answer is taken
    // The waits before an unanswered server request is sent again, each varied by up to a
    // quarter; the next query cycle comes after them.
    std::vector<uint32_t> serverRetryMs = {60000, 300000};
    // The waits before the broadcast port is bound again when another program holds it; empty:
    // no second try.
    std::vector<uint32_t> bindRetryMs;
};

// The real system: sockets, names, interfaces, the registry's identity and the configuration.
// The wake-up of the detector (signalRebuild) is the module's to wire.
AgentPorts SystemAgentPorts();
