/*
 * Turns the text of a "ReportSvr=" value into configured servers and fills the defaults from the
 * built-in table. Both paths end in the same duplicate removal, so either may run first.
 */
#include "config/SvrAddrList.h"

#include "config/CfgSyntax.h"
#include "config/DefaultSvrs.h"

namespace {

SvrAddr ParseItem(const CString& item, const CCodePage& page) {
    const char* colon = MbsStr(item.c_str(), ":", page);
    if (colon == nullptr) {
        return {item, 0};
    }
    CString port(colon + 1);
    // "host:80" gives port 80, while "host:1:2" gives 0, because its port text "1:2" holds a
    // second colon.
    int32_t number = !port.empty() && IsAllDigits(port) ? StrToLong32(port) : 0;
    return {CString(item.c_str(), colon), number};
}

}  // namespace

void ParseSvrList(CSvrAddrList& list, const CString& value, const CCodePage& page) {
    if (value.empty()) {
        return;
    }
    std::vector<CString> items;
    SplitString(value, ";", items, page);
    for (const CString& item : items) {
        if (item.empty()) {
            continue;
        }
        list.m_vecCfgSvr.push_back(ParseItem(item, page));
        list.m_nCfgIndex = 0;
    }
    RemoveDuplicateDefaults(list, page);
}

void LoadDefaultSvrs(CSvrAddrList& list, const CCodePage& page) {
    list.m_vecDefSvr.clear();
    for (const DefaultSvr& svr : DefaultSvrTable()) {
        list.m_vecDefSvr.push_back({svr.host, svr.port});
    }
    list.m_nDefIndex = 0;
    RemoveDuplicateDefaults(list, page);
}

void RemoveDuplicateDefaults(CSvrAddrList& list, const CCodePage& page) {
    for (const SvrAddr& configured : list.m_vecCfgSvr) {
        std::erase_if(list.m_vecDefSvr, [&](const SvrAddr& def) {
            return MbsICmp(def.m_strHost.c_str(), configured.m_strHost.c_str(), page) == 0;
        });
    }
    // Erasing shifts the entries, so an old position could mean another server; the rotation
    // starts over, even when nothing was erased.
    list.m_nDefIndex = 0;
}
