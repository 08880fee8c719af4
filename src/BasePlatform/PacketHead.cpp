/*
 * Carries the three head fields to and from a stream and encodes whole packets into byte vectors.
 * GetLength sizes the stream, and the virtual Encode fills it.
 */
#include "BasePlatform/PacketHead.h"

int CPacketHead::DecodeHead(CReadPktStreamData& stream) {
    // Reading stops at the first failure; fields already read keep their new values.
    if (stream.ReadUInt32(m_dwReserved) != 0 || stream.ReadUInt32(m_dwCmd) != 0 ||
        stream.ReadUInt32(m_dwLength) != 0) {
        return -1;
    }
    return 0;
}

int CPacketHead::EncodeHead(CWritePktStreamData& stream) const {
    if (stream.WriteUInt32(m_dwReserved) != 0 || stream.WriteUInt32(m_dwCmd) != 0 ||
        stream.WriteUInt32(m_dwLength) != 0) {
        return -1;
    }
    return 0;
}

int CPacketHead::Decode(CReadPktStreamData& stream) {
    return DecodeHead(stream);
}

int CPacketHead::Encode(CWritePktStreamData& stream) const {
    return EncodeHead(stream);
}

bool EncodePacket(const CPacketHead& packet, std::vector<uint8_t>& out) {
    out.clear();
    CWritePktStreamData stream(packet.GetLength());
    if (packet.Encode(stream) != 0) {
        return false;
    }
    // Only the bytes written are copied, up to the cursor.
    out.assign(stream.GetBuffer(), stream.GetBuffer() + stream.GetOffset());
    return true;
}

bool EncodePacketForSend(CPacketHead& packet, std::vector<uint8_t>& out) {
    // Set before encoding, because the head is written from this field.
    packet.m_dwLength = packet.GetLength();
    return EncodePacket(packet, out);
}
