#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "BasePlatform/MbString.h"
#include "config/SvrAddrList.h"

inline constexpr char kReportSvrKey[] = "ReportSvr=";
inline constexpr char kBroadcastPortKey[] = "BroadcastPort=";
inline constexpr char kCfgFolder[] = "\\HalvyClient\\data\\";
inline constexpr char kCfgFileName[] = "pvoDNcfg.ini";
inline constexpr int32_t kDefaultBroadcastPort = 18181;
// The file is a small INI; only its first MiB is read, and its text ends there.
inline constexpr uint32_t kMaxCfgFileBytes = 1024 * 1024;

// One place searched for the configuration file, and what was found there.
struct CfgPlace {
    enum class State {
        kMissing,       // nothing at the path
        kNotOpened,     // something is there but it does not open as a file (a folder, no right)
        kUnreadable,    // it opened but its read failed: the search ends, with no configuration
        kUsed,          // the first file that opened: the configuration
        kNotConsulted,  // after the one used (or the unreadable one): not looked at
    };
    std::string path;
    State state = State::kNotConsulted;
    int error = 0;       // the system's error number for kNotOpened and kUnreadable
    uint32_t bytes = 0;  // for kUsed: the size of the text (up to its first zero byte)
};

// The module's settings from the optional configuration file "pvoDNcfg.ini". Filled by Load on
// the start-up thread before any other thread uses it; afterwards only the report-server choice
// moves the rotation positions of the stored list.
class CDNCfg {
public:
    CString m_strContent;  // the text of the file as last read; empty when none was read
    int32_t m_nBroadcastPort = kDefaultBroadcastPort;  // only its low 16 bits are the port
    std::map<CString, CSvrAddrList> m_mapSvrList;      // after Load: one list, under "ReportSvr="

    // Reads the first configuration file found among `paths` and takes its settings: the
    // "ReportSvr=" list (configured servers, then the defaults) and, when given, the broadcast
    // port. Always true.
    bool Load(const std::vector<std::string>& paths = CfgFilePaths(),
              const CCodePage& page = CCodePage::System());

    // The text of the first of `paths` that opens, up to its first zero byte; empty when none
    // opens or the one that opened cannot be read (the later paths are not tried then).
    // `places`, when given, gets one entry for each of `paths`.
    static CString ReadCfgFile(const std::vector<std::string>& paths = CfgFilePaths(),
                               std::vector<CfgPlace>* places = nullptr);

    // "\HalvyClient\data\pvoDNcfg.ini" on the drives C:, D: and E:, in that order.
    static std::vector<std::string> CfgFilePaths();
};

extern CDNCfg g_DNCfg;
