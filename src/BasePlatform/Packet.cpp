/*
 * Moves integers and byte blocks between a buffer and a cursor, most significant byte first. Each
 * primitive compares its width with GetRoom, then copies, then advances the offset. The offset
 * thus never passes the size, which GetRoom's unsigned subtraction relies on.
 */
#include "BasePlatform/Packet.h"

#include <cstring>

#include "BasePlatform/MemAllocMgr.h"

CPktStreamData::CPktStreamData(uint32_t size) : m_nSize(size), m_bOwnBuffer(1) {
    // The diagnostic's own site text (see AllocSite), not this file's name and line.
    m_pBuffer = CMemAllocMgr::AllocArr<uint8_t>(
        size, {"BasePlatform\\Packet", 42, "CPktStreamData::CPktStreamData"});
    // A size of 0 leaves no room, so later calls for one or more bytes fail before they reach the
    // null buffer.
    if (m_pBuffer == nullptr) {
        m_nSize = 0;
        m_nOffset = 0;
    }
}

// The const is dropped only to share the pointer member with write streams; the read methods never
// store through it.
CPktStreamData::CPktStreamData(const uint8_t* buffer, uint32_t size)
    : m_pBuffer(const_cast<uint8_t*>(buffer)), m_nSize(size), m_bOwnBuffer(0) {}

CPktStreamData::~CPktStreamData() {
    if (m_bOwnBuffer != 0) {
        CMemAllocMgr::FreeArr(m_pBuffer);
        m_pBuffer = nullptr;
        m_nSize = 0;
        m_nOffset = 0;
    }
}

int CReadPktStreamData::ReadUInt8(uint8_t& out) {
    if (GetRoom() < 1) {
        return -1;
    }
    out = m_pBuffer[m_nOffset];
    m_nOffset += 1;
    return 0;
}

int CReadPktStreamData::ReadUInt16(uint16_t& out) {
    if (GetRoom() < 2) {
        return -1;
    }
    const uint8_t* p = m_pBuffer + m_nOffset;
    out = static_cast<uint16_t>((p[0] << 8) | p[1]);
    m_nOffset += 2;
    return 0;
}

int CReadPktStreamData::ReadUInt32(uint32_t& out) {
    if (GetRoom() < 4) {
        return -1;
    }
    const uint8_t* p = m_pBuffer + m_nOffset;
    // Each byte is widened to unsigned first, since a promoted int would reach its sign bit when
    // shifted by 24. Bytes 00 00 01 2C give 300.
    out = (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
    m_nOffset += 4;
    return 0;
}

int CReadPktStreamData::ReadBytes(uint32_t n, void* out) {
    if (GetRoom() < n) {
        return -1;
    }
    // A zero-length read succeeds without handing memcpy a pointer that may be null.
    if (n > 0) {
        std::memcpy(out, m_pBuffer + m_nOffset, n);
        m_nOffset += n;
    }
    return 0;
}

int CReadPktStreamData::Skip(uint32_t n) {
    // Comparing with the room avoids computing offset plus `n`, which could wrap.
    if (GetRoom() < n) {
        return -1;
    }
    m_nOffset += n;
    return 0;
}

int CWritePktStreamData::WriteUInt8(uint8_t v) {
    if (GetRoom() < 1) {
        return -1;
    }
    m_pBuffer[m_nOffset] = v;
    m_nOffset += 1;
    return 0;
}

int CWritePktStreamData::WriteUInt16(uint16_t v) {
    if (GetRoom() < 2) {
        return -1;
    }
    uint8_t* p = m_pBuffer + m_nOffset;
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
    m_nOffset += 2;
    return 0;
}

int CWritePktStreamData::WriteUInt32(uint32_t v) {
    if (GetRoom() < 4) {
        return -1;
    }
    uint8_t* p = m_pBuffer + m_nOffset;
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
    m_nOffset += 4;
    return 0;
}

int CWritePktStreamData::WriteBytes(uint32_t n, const void* src) {
    if (GetRoom() < n) {
        return -1;
    }
    if (n > 0) {
        std::memcpy(m_pBuffer + m_nOffset, src, n);
        m_nOffset += n;
    }
    return 0;
}
