// orvane-agent-host: one network agent with the system's ports, without the rest of the module,
// so that system tests can put agents on a virtual LAN and watch them.
//
// The agent reads its configuration from the drive folders (ORVANE_DRIVE_C and so on) and its
// BarId from ORVANE_REGISTRY_FILE. Commands on standard input, one a line:
//   query   run one query cycle (blocks about five seconds), then print {"event":"queried"}
//   list    print the list held
//   quit    stop the agent and exit 0 (so does the end of the input)
// Events on standard output, one JSON object a line:
//   {"event":"init","ok":true,"barId":N}   ok false: the agent did not start, and the exit is 1
//   {"event":"rebuild"}                    where the module would wake its watch-list worker;
//                                          the list held then follows at once
//   {"event":"list","stamp":{...},"minRunSeconds":N,"items":[...]}
//   {"event":"error","unknownCommand":"..."}
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include "common/JsonFields.h"
#include "common/StampJson.h"
#include "net/AgentPorts.h"
#include "net/NetBarManage.h"

namespace {

CNetBarManage* g_agent = nullptr;
// Lines come from the receive thread and the command loop; each is written whole.
std::mutex g_outputMutex;

void Print(const Json& event) {
    std::lock_guard<std::mutex> guard(g_outputMutex);
    std::fputs((event.dump() + "\n").c_str(), stdout);
    std::fflush(stdout);
}

void PrintList() {
    // Under the agent's lock, so that the stamp, the minimum run and the items belong together.
    g_agent->WithList([](std::vector<EffectMenuItem>& items, Stamp& stamp) {
        Json list = {{"event", "list"},
                     {"stamp", StampToJson(stamp)},
                     {"minRunSeconds", g_agent->MinRunSeconds()},
                     {"items", Json::array()}};
        for (const EffectMenuItem& item : items) {
            list["items"].push_back({{"entryId", item.m_dwEntryId},
                                     {"labelId", item.m_dwLabelId},
                                     {"classId", item.m_dwClassId},
                                     {"stamp", StampToJson(item.m_stStamp)},
                                     {"pkgIds", item.m_vecPkgId}});
        }
        Print(list);
    });
}

}  // namespace

int main() {
    AgentPorts ports = SystemAgentPorts();
    // Called by the receive thread with the agent's lock held, in place of the named event.
    ports.signalRebuild = [] {
        Print({{"event", "rebuild"}});
        PrintList();
    };
    CNetBarManage agent(ports);
    g_agent = &agent;
    bool ok = agent.Init();
    Print({{"event", "init"}, {"ok", ok}, {"barId", agent.BarId()}});
    if (!ok) {
        agent.Stop();
        return 1;
    }
    std::string command;
    while (std::getline(std::cin, command) && command != "quit") {
        if (command == "query") {
            agent.QueryEffectMenu();
            Print({{"event", "queried"}});
        } else if (command == "list") {
            PrintList();
        } else {
            Print({{"event", "error"}, {"unknownCommand", command}});
        }
    }
    agent.Stop();
    return 0;
}
