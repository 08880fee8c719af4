/*
 * Takes the configuration text from the first path that opens and turns its section into the
 * report-server list and the broadcast port. Load keeps the whole text, looks up both values in
 * the section, stores them and then traces what it understood, with the warnings drawn from the
 * finished settings. It returns true in every case, so a missing or unreadable file shows only as
 * empty content.
 */
#include "config/DNCfg.h"

#include <cstring>

#include "BasePlatform/ModuleGlobal.h"
#include "BasePlatform/Trace.h"
#include "config/CfgSyntax.h"
#include "config/CfgWarnings.h"
#include "os/DriveFiles.h"
#include "os/ErrorText.h"
#include "os/SharedFile.h"

ORVANE_MODULE_GLOBAL CDNCfg g_DNCfg;

namespace {

// What the settings became, in the form they are used, and every mistake found in the file.
void TraceUnderstood(const CDNCfg& cfg, const CCodePage& page) {
    auto it = cfg.m_mapSvrList.find(kReportSvrKey);
    if (it != cfg.m_mapSvrList.end()) {
        for (const SvrAddr& svr : it->second.m_vecCfgSvr) {
            // The port is cut to 16 bits before it is traced, so a configured 70000 appears as
            // 4464.
            ORVANE_TRACE("config: report server %s port %u (configured)", svr.m_strHost.c_str(),
                         static_cast<unsigned>(static_cast<uint16_t>(svr.m_nPort)));
        }
        for (const SvrAddr& svr : it->second.m_vecDefSvr) {
            ORVANE_TRACE("config: report server %s port %u (built-in)", svr.m_strHost.c_str(),
                         static_cast<unsigned>(static_cast<uint16_t>(svr.m_nPort)));
        }
    }
    for (const std::string& warning : CfgWarnings(cfg, page)) {
        ORVANE_TRACE("config warning: %s", warning.c_str());
    }
}

}  // namespace

bool CDNCfg::Load(const std::vector<std::string>& paths, const CCodePage& page) {
    m_strContent = ReadCfgFile(paths);
    CString section = GetSectionText(m_strContent, page);
    CSvrAddrList list;
    ParseSvrList(list, GetKeyValue(section, kReportSvrKey, page), page);
    LoadDefaultSvrs(list, page);
    // Assigning replaces the list of an earlier load instead of adding to it.
    m_mapSvrList[kReportSvrKey] = list;
    CString port = GetKeyValue(section, kBroadcastPortKey, page);
    // Without a value the port keeps what it held before. A value that is no number does not:
    // StrToLong32 turns it into 0.
    if (!port.empty()) {
        m_nBroadcastPort = StrToLong32(port);
    }
    ORVANE_TRACE("config: %u bytes, %u configured servers, %u defaults, broadcast port %u",
                 static_cast<unsigned>(m_strContent.size()),
                 static_cast<unsigned>(list.m_vecCfgSvr.size()),
                 static_cast<unsigned>(list.m_vecDefSvr.size()), BroadcastPortUsed(*this));
    // The warnings search the text again, work that is worth doing only when someone reads the
    // trace. It must follow the assignments above, since it reads the members they fill.
    if (CTrace::IsOn()) {
        TraceUnderstood(*this, page);
    }
    return true;
}

CString CDNCfg::ReadCfgFile(const std::vector<std::string>& paths, std::vector<CfgPlace>* places) {
    std::vector<CfgPlace> seen;
    // Every path gets its entry up front, so those after the file that ends the search stay marked
    // as not consulted.
    for (const std::string& path : paths) {
        seen.push_back({path, CfgPlace::State::kNotConsulted, 0, 0});
    }
    CString text;
    for (CfgPlace& place : seen) {
        CString bytes;
        switch (os::ReadSharedFile(place.path, kMaxCfgFileBytes, bytes, &place.error)) {
            case os::SharedFileRead::kNotOpened:
                if (os::IsNotFoundError(place.error)) {
                    place.state = CfgPlace::State::kMissing;
                } else {
                    place.state = CfgPlace::State::kNotOpened;
                    ORVANE_TRACE("config %s skipped: it does not open as a file (%d: %s)",
                                 place.path.c_str(), place.error,
                                 os::ErrorText(place.error).c_str());
                }
                // This continue belongs to the loop: only a file that did not open leads to the
                // next path. The other two cases leave the switch and reach the break behind it,
                // which ends the search.
                continue;
            case os::SharedFileRead::kReadFailed:
                place.state = CfgPlace::State::kUnreadable;
                ORVANE_TRACE("config %s cannot be read", place.path.c_str());
                ORVANE_TRACE("config %s: %d: %s; no configuration is used", place.path.c_str(),
                             place.error, os::ErrorText(place.error).c_str());
                // The text stays empty here: a file that opens but cannot be read is not replaced
                // by one later in the list.
                break;
            case os::SharedFileRead::kRead:
                place.state = CfgPlace::State::kUsed;
                ORVANE_TRACE("config %s", place.path.c_str());
                // Cuts the content at its first zero byte, where the searches would stop anyway. A
                // file of "ab", a zero and "cd" counts as 2 bytes, not 5.
                bytes.resize(std::strlen(bytes.c_str()));
                place.bytes = static_cast<uint32_t>(bytes.size());
                text = bytes;
                break;
        }
        break;
    }
    // A caller that wants only the text leaves this null.
    if (places != nullptr) {
        *places = seen;
    }
    return text;
}

std::vector<std::string> CDNCfg::CfgFilePaths() {
    return os::DriveFilePaths(kCfgFolder, kCfgFileName);
}
