#include "config/DNCfg.h"

#include <cstring>

#include "BasePlatform/ModuleGlobal.h"
#include "BasePlatform/Trace.h"
#include "config/CfgSyntax.h"
#include "os/DriveFiles.h"
#include "os/SharedFile.h"

ORVANE_MODULE_GLOBAL CDNCfg g_DNCfg;

bool CDNCfg::Load(const std::vector<std::string>& paths, const CCodePage& page) {
    m_strContent = ReadCfgFile(paths);
    CString section = GetSectionText(m_strContent, page);
    CSvrAddrList list;
    ParseSvrList(list, GetKeyValue(section, kReportSvrKey, page), page);
    LoadDefaultSvrs(list, page);
    m_mapSvrList[kReportSvrKey] = list;
    CString port = GetKeyValue(section, kBroadcastPortKey, page);
    if (!port.empty()) {
        m_nBroadcastPort = StrToLong32(port);
    }
    ORVANE_TRACE("config: %u bytes, %u configured servers, %u defaults, broadcast port %d",
                 static_cast<unsigned>(m_strContent.size()),
                 static_cast<unsigned>(list.m_vecCfgSvr.size()),
                 static_cast<unsigned>(list.m_vecDefSvr.size()), m_nBroadcastPort);
    return true;
}

CString CDNCfg::ReadCfgFile(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
        CString bytes;
        switch (os::ReadSharedFile(path, kMaxCfgFileBytes, bytes)) {
            case os::SharedFileRead::kNotOpened:
                continue;
            case os::SharedFileRead::kReadFailed:
                ORVANE_TRACE("config %s cannot be read", path.c_str());
                return {};
            case os::SharedFileRead::kRead:
                ORVANE_TRACE("config %s", path.c_str());
                bytes.resize(std::strlen(bytes.c_str()));
                return bytes;
        }
    }
    return {};
}

std::vector<std::string> CDNCfg::CfgFilePaths() {
    return os::DriveFilePaths(kCfgFolder, kCfgFileName);
}
