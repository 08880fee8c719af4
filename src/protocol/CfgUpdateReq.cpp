#include "protocol/CfgUpdateReq.h"

int CfgUpdateReq::Read(CReadPktStreamData& stream) {
    if (stream.ReadUInt32(m_dwBarId) != 0) {
        return -1;
    }
    return ReadStamp(stream, m_stStamp);
}

int CfgUpdateReq::Write(CWritePktStreamData& stream) const {
    if (stream.WriteUInt32(m_dwBarId) != 0) {
        return -1;
    }
    return WriteStamp(stream, m_stStamp);
}
