#pragma once

#include <cstdint>

// Big-endian cursors over one contiguous buffer. Every primitive checks the room left before it
// touches the buffer: 0 on success, -1 on failure with nothing changed (cursor, output, buffer).
// Integers are assembled byte by byte, so host byte order never matters.
class CPktStreamData {
public:
    virtual ~CPktStreamData();

    CPktStreamData(const CPktStreamData&) = delete;
    CPktStreamData& operator=(const CPktStreamData&) = delete;

    uint32_t GetOffset() const { return m_nOffset; }
    uint32_t GetSize() const { return m_nSize; }
    const uint8_t* GetBuffer() const { return m_pBuffer; }
    uint32_t GetRoom() const { return m_nSize - m_nOffset; }

protected:
    // Write streams: a buffer of `size` bytes of the stream's own; none when `size` is 0 or the
    // allocation fails, and then the stream has size 0.
    explicit CPktStreamData(uint32_t size);
    // Read streams: a view over the caller's buffer, which outlives the stream.
    CPktStreamData(const uint8_t* buffer, uint32_t size);

    uint32_t m_nOffset = 0;
    uint8_t* m_pBuffer = nullptr;
    uint32_t m_nSize = 0;
    int32_t m_bOwnBuffer = 0;
};

class CReadPktStreamData : public CPktStreamData {
public:
    CReadPktStreamData(const uint8_t* buffer, uint32_t size) : CPktStreamData(buffer, size) {}

    int ReadUInt8(uint8_t& out);
    int ReadUInt16(uint16_t& out);
    int ReadUInt32(uint32_t& out);
    int ReadBytes(uint32_t n, void* out);
    // Steps over `n` bytes without copying them.
    int Skip(uint32_t n);
};

class CWritePktStreamData : public CPktStreamData {
public:
    explicit CWritePktStreamData(uint32_t size) : CPktStreamData(size) {}

    int WriteUInt8(uint8_t v);
    int WriteUInt16(uint16_t v);
    int WriteUInt32(uint32_t v);
    int WriteBytes(uint32_t n, const void* src);
};
