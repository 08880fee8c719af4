#include "orvane-reportsvr/UpdateRequest.h"

#include "protocol/CfgUpdateReq.h"

std::optional<uint32_t> UpdateRequestBarId(const std::vector<uint8_t>& datagram, Stamp* held) {
    CfgUpdateReqPacket request;
    if (datagram.size() != request.GetLength()) {
        return std::nullopt;
    }
    CReadPktStreamData stream(datagram.data(), static_cast<uint32_t>(datagram.size()));
    CPacketHead head;
    if (head.Decode(stream) != 0 || head.m_dwCmd != CfgUpdateReq::kCmd ||
        head.m_dwLength != request.GetLength()) {
        return std::nullopt;
    }
    if (request.Decode(stream) != 0) {
        return std::nullopt;
    }
    if (held != nullptr) {
        *held = request.m_Data.m_stStamp;
    }
    return request.m_Data.m_dwBarId;
}
