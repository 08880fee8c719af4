/*
 * Codes the label-menu reply as nested records: the packet holds units, and a unit holds typed
 * attributes. Units go through their Fields() list, but an attribute is coded by hand because its
 * tag decides which value follows. The GetLength methods must match what the Write methods put out
 * byte for byte, so a change to one needs the same change in the other.
 */
#include "protocol/LabelMenu.h"

uint32_t CGeneralType::GetLength() const {
    // The tag takes 1 byte and the id 2, and the value is added to these 3: a 16-bit value gives 3
    // + 2 = 5, a 32-bit one 3 + 4 = 7.
    switch (m_byType) {
        case 1:
            return 4;
        case 2:
            return 5;
        case 3:
            return 7;
        case 4:
            return 3 + m_strValue.GetLength();
        default:
            return 3;
    }
}

int CGeneralType::Read(CReadPktStreamData& stream) {
    if (stream.ReadUInt8(m_byType) != 0 || stream.ReadUInt16(m_wId) != 0) {
        return -1;
    }
    // Just the member chosen by the tag is filled. The others keep what they held before, so a
    // reader must look at m_byType first.
    switch (m_byType) {
        case 1:
            return stream.ReadUInt8(m_byValue);
        case 2:
            return stream.ReadUInt16(m_wValue);
        case 3:
            return stream.ReadUInt32(m_dwValue);
        case 4:
            return m_strValue.Read(stream);
        default:
            // The size of an unknown value cannot be told, so the start of whatever follows it
            // would be lost.
            return -1;
    }
}

int CGeneralType::Write(CWritePktStreamData& stream) const {
    if (stream.WriteUInt8(m_byType) != 0 || stream.WriteUInt16(m_wId) != 0) {
        return -1;
    }
    // The tag and id are already in the stream when an unknown tag fails here, so the output is
    // incomplete after -1.
    switch (m_byType) {
        case 1:
            return stream.WriteUInt8(m_byValue);
        case 2:
            return stream.WriteUInt16(m_wValue);
        case 3:
            return stream.WriteUInt32(m_dwValue);
        case 4:
            return m_strValue.Write(stream);
        default:
            return -1;
    }
}

uint32_t CLabelMenuUnit::GetLength() const {
    return WireLength(*this);
}

int CLabelMenuUnit::Read(CReadPktStreamData& stream) {
    return ReadWireFields(stream, *this);
}

int CLabelMenuUnit::Write(CWritePktStreamData& stream) const {
    return WriteWireFields(stream, *this);
}

uint32_t CPktQueryLabelMenuAck::GetLength() const {
    // The 4 is m_dwExtra, which follows the units.
    return kHeadLength + m_arrUnit.GetLength() + 4;
}

int CPktQueryLabelMenuAck::Decode(CReadPktStreamData& stream) {
    // The units vary in length, so the trailing number can be found only after they have been read
    // in full.
    if (DecodeHead(stream) != 0 || m_arrUnit.Read(stream) != 0) {
        return -1;
    }
    return stream.ReadUInt32(m_dwExtra);
}

int CPktQueryLabelMenuAck::Encode(CWritePktStreamData& stream) const {
    if (EncodeHead(stream) != 0 || m_arrUnit.Write(stream) != 0) {
        return -1;
    }
    return stream.WriteUInt32(m_dwExtra);
}
