#include "BasePlatform/Trace.h"
#include "net/AgentPorts.h"
#include "os/Registry.h"
#include "os/TestSetting.h"

AgentPorts SystemAgentPorts() {
    AgentPorts ports{};
    ports.createSocket = os::CreateUdpSocket;
    ports.names = &SystemNameService();
    ports.localSubnets = os::LocalIpv4Subnets;
    ports.readBarId = [](uint32_t& barId) {
        return os::ReadMachineDword(kBarIdKey, kBarIdValueName, barId);
    };
    ports.cfg = &g_DNCfg;
    ports.bindRetryMs = {1000, 2000, 4000, 8000, 16000};
    // The unload stress test's shorter wait for the LAN's answers.
    if (std::optional<uint32_t> ms =
            os::TestSettingMs("ORVANE_TEST_LAN_WAIT_MS", 100, ports.answerWaitMs)) {
        ports.answerWaitMs = *ms;
        ORVANE_TRACE("LAN wait %u ms (ORVANE_TEST_LAN_WAIT_MS)", *ms);
    }
    return ports;
}
