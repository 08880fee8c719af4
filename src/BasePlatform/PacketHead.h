#pragma once

#include <cstdint>
#include <vector>

#include "BasePlatform/Packet.h"

// The 12-byte head that starts every packet, and the base of every packet class.
// Wire: m_dwReserved, m_dwCmd, m_dwLength, each 32-bit big-endian; the payload follows.
class CPacketHead {
public:
    static constexpr uint32_t kHeadLength = 12;
    static constexpr const char* kClassName = "CPacketHead";

    CPacketHead() = default;
    CPacketHead(const CPacketHead&) = default;
    CPacketHead& operator=(const CPacketHead&) = default;
    virtual ~CPacketHead() = default;

    virtual uint32_t GetLength() const { return kHeadLength; }
    virtual int Decode(CReadPktStreamData& stream);
    virtual int Encode(CWritePktStreamData& stream) const;

    uint32_t m_dwReserved = 0;
    uint32_t m_dwCmd = 0;
    uint32_t m_dwLength = 0;

protected:
    int DecodeHead(CReadPktStreamData& stream);
    int EncodeHead(CWritePktStreamData& stream) const;
};

// A packet whose payload is one structure T, with the fixed command N. Decode reads the payload
// only: the head of a received packet has already been read from the same stream.
template <typename T, uint32_t N>
class COneDataPacket : public CPacketHead {
public:
    static constexpr uint32_t kCmd = N;

    COneDataPacket() { m_dwCmd = N; }
    explicit COneDataPacket(const CPacketHead& head) : CPacketHead(head) {}

    uint32_t GetLength() const override { return kHeadLength + m_Data.GetLength(); }
    int Decode(CReadPktStreamData& stream) override { return m_Data.Read(stream); }
    int Encode(CWritePktStreamData& stream) const override {
        if (EncodeHead(stream) != 0) {
            return -1;
        }
        return m_Data.Write(stream);
    }

    T m_Data;
};

// Encodes `packet` as it stands into a buffer of exactly GetLength() bytes. False (and `out`
// empty) when the buffer cannot be had or the encoding fails: such a packet is not sent.
bool EncodePacket(const CPacketHead& packet, std::vector<uint8_t>& out);

// The sender's way: m_dwLength becomes GetLength(), then the packet is encoded.
bool EncodePacketForSend(CPacketHead& packet, std::vector<uint8_t>& out);
