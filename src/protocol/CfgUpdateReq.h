#pragma once

#include <cstdint>

#include "BasePlatform/PacketHead.h"
#include "protocol/Stamp.h"

// Command 15: an agent asks for the current effect-menu list, naming its café and the stamp of
// the list it holds.
struct CfgUpdateReq {
    static constexpr uint32_t kCmd = 15;

    uint32_t m_dwBarId = 0;
    Stamp m_stStamp;

    uint32_t GetLength() const { return 20; }
    int Read(CReadPktStreamData& stream);
    int Write(CWritePktStreamData& stream) const;
};

using CfgUpdateReqPacket = COneDataPacket<CfgUpdateReq, CfgUpdateReq::kCmd>;
