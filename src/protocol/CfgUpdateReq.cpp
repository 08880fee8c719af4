/*
 * Reading and writing both go through the one Fields() list in the header, so the two directions
 * keep the same field order.
 */
#include "protocol/CfgUpdateReq.h"

int CfgUpdateReq::Read(CReadPktStreamData& stream) {
    return ReadWireFields(stream, *this);
}

int CfgUpdateReq::Write(CWritePktStreamData& stream) const {
    return WriteWireFields(stream, *this);
}
