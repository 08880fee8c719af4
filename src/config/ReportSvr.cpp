#include "config/ReportSvr.h"

#include <chrono>
#include <vector>

#include "BasePlatform/Trace.h"

namespace {

// "Smart domain-name detection" in code page 936, the selection's label in the trace.
constexpr char kSelectionLabel[] = "\xD6\xC7\xC4\xDC\xBC\xEC\xB2\xE2\xD3\xF2\xC3\xFB";

enum class Outcome { kFound, kNoneResolved, kLibraryFailed };

// One pass over `svrs` from `position` on (modulo the size, in unsigned 32-bit arithmetic),
// storing each index in `position` before it is tried.
Outcome TryInTurn(const std::vector<SvrAddr>& svrs, int32_t& position, INameService& names,
                  const SvrAddr*& found) {
    auto count = static_cast<uint32_t>(svrs.size());
    auto start = static_cast<uint32_t>(position);
    for (uint32_t k = 0; k < count; ++k) {
        uint32_t i = (start + k) % count;
        position = static_cast<int32_t>(i);
        // A start that failed is not ended: ending it would take back a start made by someone
        // else (the agent's own), and the agent's socket with it.
        if (!names.Startup()) {
            ORVANE_TRACE("socket library start failed");
            return Outcome::kLibraryFailed;
        }
        bool resolves = names.HostResolves(svrs[i].m_strHost);
        names.Cleanup();
        ORVANE_TRACE("%s %s:%d %s", kSelectionLabel, svrs[i].m_strHost.c_str(), svrs[i].m_nPort,
                     resolves ? "resolves" : "does not resolve");
        if (resolves) {
            found = &svrs[i];
            return Outcome::kFound;
        }
    }
    return Outcome::kNoneResolved;
}

}  // namespace

bool GetReportSvr(CDNCfg& cfg, CString& host, int32_t& port, INameService& names) {
    auto it = cfg.m_mapSvrList.find(kReportSvrKey);
    if (it == cfg.m_mapSvrList.end()) {
        return false;
    }
    return SelectReportSvr(it->second, host, port, names);
}

bool SelectReportSvr(CSvrAddrList& list, CString& host, int32_t& port, INameService& names) {
    auto started = std::chrono::steady_clock::now();
    const SvrAddr* found = nullptr;
    Outcome outcome = TryInTurn(list.m_vecCfgSvr, list.m_nCfgIndex, names, found);
    if (outcome == Outcome::kNoneResolved) {
        outcome = TryInTurn(list.m_vecDefSvr, list.m_nDefIndex, names, found);
    }
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started);
    ORVANE_TRACE("%s: %lld ms", kSelectionLabel, static_cast<long long>(elapsed.count()));
    if (outcome != Outcome::kFound) {
        return false;
    }
    host = found->m_strHost;
    port = found->m_nPort;
    return true;
}

uint32_t ResolveHostAddr(const CString& host, INameService& names) {
    uint32_t addr = names.InetAddr(host);
    if (addr != kInAddrNone) {
        return addr;
    }
    return names.FirstHostAddr(host, addr) ? addr : kInAddrNone;
}
