#pragma once

#include <cstdint>
#include <vector>

#include "BasePlatform/MbString.h"

// One report-server candidate. Only the low 16 bits of the port are used.
struct SvrAddr {
    CString m_strHost;    // host name or dotted quad, exactly as written; may be empty
    int32_t m_nPort = 0;  // 0 when none or an invalid one was given

    bool operator==(const SvrAddr&) const = default;
};

// The candidates for one key: the configured servers, then the built-in defaults that no
// configured host names, each list with its rotation position (-1 until the list is filled).
struct CSvrAddrList {
    std::vector<SvrAddr> m_vecCfgSvr;
    int32_t m_nCfgIndex = -1;
    std::vector<SvrAddr> m_vecDefSvr;
    int32_t m_nDefIndex = -1;
};

// Appends the items of a "ReportSvr=" value to m_vecCfgSvr: items are cut at ';', empty ones are
// skipped; the first ':' of an item parts host from port, and a port text that is empty or has a
// character other than a digit gives port 0 (the item is still kept). An empty value changes
// nothing.
void ParseSvrList(CSvrAddrList& list, const CString& value,
                  const CCodePage& page = CCodePage::System());

// Refills m_vecDefSvr from the built-in table, less the hosts that are configured.
void LoadDefaultSvrs(CSvrAddrList& list, const CCodePage& page = CCodePage::System());

// Drops every default whose host equals a configured host in any letter case (ports play no
// part), so that a configured host comes first with its own port and only once.
void RemoveDuplicateDefaults(CSvrAddrList& list, const CCodePage& page = CCodePage::System());
