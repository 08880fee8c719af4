#include <cstdio>
#include <string>

#include "common/ToolError.h"
#include "config/CfgSyntax.h"
#include "config/CfgWarnings.h"
#include "config/DNCfg.h"
#include "net/AgentPorts.h"
#include "net/NetBarManage.h"
#include "orvane-tool/ToolIo.h"
#include "orvane-tool/Verbs.h"
#include "os/DriveFiles.h"
#include "os/ErrorText.h"
#include "os/Registry.h"

namespace {

// Each reported state returns its own wording; kNotConsulted leaves the switch for the final
// return, which also gives the function a result for a value outside the enumeration.
std::string PlaceText(const CfgPlace& place) {
    switch (place.state) {
        case CfgPlace::State::kMissing:
            return "not there";
        case CfgPlace::State::kNotOpened:
            return "skipped: it does not open as a file (" + std::to_string(place.error) + ": " +
                   os::ErrorText(place.error) + ")";
        case CfgPlace::State::kUnreadable:
            return "opened but cannot be read (" + std::to_string(place.error) + ": " +
                   os::ErrorText(place.error) + "): the module uses no configuration";
        case CfgPlace::State::kUsed:
            return "used, " + std::to_string(place.bytes) + " bytes";
        case CfgPlace::State::kNotConsulted:
            break;
    }
    return "not looked at (the search ended before it)";
}

// Shows the low 16 bits of the stored number, so 70000 is printed as 4464 and -1 as 65535.
std::string PortText(int32_t port) {
    return std::to_string(static_cast<uint16_t>(port));
}

}  // namespace

int ConfigShow(const std::vector<std::string>& args) {
    if (!args.empty()) {
        throw ToolError("config show takes no arguments");
    }
    std::vector<std::string> paths = CDNCfg::CfgFilePaths();
    std::vector<CfgPlace> places;
    CDNCfg::ReadCfgFile(paths, &places);
    // The module's own reading of the same places, so that what is shown is what it takes.
    CDNCfg cfg;
    cfg.Load(paths);

    std::string out = std::string("configuration file ") + kCfgFileName + ", looked for on " +
                      os::DriveFilesOrigin() + "; the first that opens counts:\n";
    // Stays empty unless a place is in state kUsed. Later lines name it as the source of the
    // settings, and its emptiness selects the built-in message.
    std::string used;
    for (const CfgPlace& place : places) {
        out += "  " + place.path + ": " + PlaceText(place) + "\n";
        if (place.state == CfgPlace::State::kUsed) {
            used = place.path;
        }
    }
    if (used.empty()) {
        out += "  no configuration file: the built-in settings are used\n";
    }

    out +=
        "report servers, in the order they are tried (the first whose name resolves is "
        "asked):\n";
    // Configured servers are printed before the built-in ones because the heading promises the
    // order in which they are tried.
    const CSvrAddrList& list = cfg.m_mapSvrList[kReportSvrKey];
    for (const SvrAddr& svr : list.m_vecCfgSvr) {
        out += "  " + svr.m_strHost + ":" + PortText(svr.m_nPort) + "  from " + kReportSvrKey +
               " in " + used + "\n";
    }
    for (const SvrAddr& svr : list.m_vecDefSvr) {
        out += "  " + svr.m_strHost + ":" + PortText(svr.m_nPort) + "  built in\n";
    }

    // This value is looked up just to name the source. The number printed comes from
    // BroadcastPortUsed, so the two must agree on when the key counts as set.
    CString portValue = GetKeyValue(GetSectionText(cfg.m_strContent), kBroadcastPortKey);
    out += "broadcast port: " + std::to_string(BroadcastPortUsed(cfg)) +
           (portValue.empty() ? std::string(", the built-in default")
                              : std::string(", from ") + kBroadcastPortKey + " in " + used) +
           "\n";

    uint32_t barId = 0;
    // A failed read is not an error here: the report then shows kDefaultBarId and names the place
    // where the value was expected.
    if (os::ReadMachineDword(kBarIdKey, kBarIdValueName, barId, true)) {
        out += "BarId: " + std::to_string(barId) + ", from the value " + kBarIdValueName + " of " +
               os::MachineKeyPlace(kBarIdKey) + "\n";
    } else {
        out += "BarId: " + std::to_string(CNetBarManage::kDefaultBarId) +
               ", the built-in default: no REG_DWORD value " + kBarIdValueName + " in " +
               os::MachineKeyPlace(kBarIdKey) + "\n";
    }

    std::vector<std::string> warnings = CfgWarnings(cfg);
    if (warnings.empty()) {
        out += "no warnings\n";
    }
    for (const std::string& warning : warnings) {
        out += "warning: " + used + ": " + warning + "\n";
    }
    WriteOutput(out);
    return 0;
}
