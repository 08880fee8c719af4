#pragma once

#include <cstdint>

#include "BasePlatform/PacketHead.h"
#include "BasePlatform/WireRecord.h"
#include "protocol/Stamp.h"

// Command 15: an agent asks for the current effect-menu list, naming its café and the stamp of
// the list it holds.
struct CfgUpdateReq {
    static constexpr uint32_t kCmd = 15;
    static constexpr uint32_t kWireSize = 20;

    uint32_t m_dwBarId = 0;
    Stamp m_stStamp;

    static constexpr auto Fields() {
        return std::tuple{WireField(&CfgUpdateReq::m_dwBarId, "barId"),
                          WireField(&CfgUpdateReq::m_stStamp, "stamp")};
    }

    uint32_t GetLength() const { return kWireSize; }
    int Read(CReadPktStreamData& stream);
    int Write(CWritePktStreamData& stream) const;
};

static_assert(MinWireSize<CfgUpdateReq>() == CfgUpdateReq::kWireSize);

using CfgUpdateReqPacket = COneDataPacket<CfgUpdateReq, CfgUpdateReq::kCmd>;
