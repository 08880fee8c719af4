#pragma once

#include <cstdint>

#include "BasePlatform/MbString.h"
#include "config/DNCfg.h"
#include "config/NameService.h"
#include "config/SvrAddrList.h"

inline constexpr uint32_t kInAddrNone = 0xFFFFFFFF;

// The report server to ask: SelectReportSvr on the list under "ReportSvr=". False when there is
// no such list (Load has not run) or no candidate resolves; `host` and `port` are written only
// on success.
bool GetReportSvr(CDNCfg& cfg, CString& host, int32_t& port,
                  INameService& names = SystemNameService());

// The first candidate whose host resolves now: the configured servers from m_nCfgIndex on, then
// the defaults from m_nDefIndex on, one pass over each list. Each position is left on the entry
// tried last, so that the next choice starts with the server that answered. A socket library
// that cannot be started ends the choice with false at once. `host` and `port` are written only
// on success, with the candidate as stored.
bool SelectReportSvr(CSvrAddrList& list, CString& host, int32_t& port,
                     INameService& names = SystemNameService());

// The IPv4 address of `host` in network byte order: a dotted quad as it stands, else the first
// address of a look-up; kInAddrNone when neither gives one. The socket library must be started.
uint32_t ResolveHostAddr(const CString& host, INameService& names = SystemNameService());
