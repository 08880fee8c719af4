#pragma once

#include <cstdint>
#include <string>

// The payload of a CRC-trailed data file, read the way every reader of such files does: one
// exclusive open, one allocation of exactly the payload length, one read of payload and trailer.
// A table that decodes its records on demand keeps the payload.
class CDataFilePayload {
public:
    enum class Status { kOk, kOpenFailed, kNoMemory, kReadFailed };

    CDataFilePayload() = default;
    CDataFilePayload(const CDataFilePayload&) = delete;
    CDataFilePayload& operator=(const CDataFilePayload&) = delete;
    ~CDataFilePayload();

    // An empty payload (a file of 4 bytes, or of none) reads as kOk with size 0; its decoder
    // then rejects it.
    Status Load(const std::string& path);
    // The same bytes as an encoded payload held in memory; false when they cannot be allocated.
    bool CopyFrom(const uint8_t* data, uint32_t size);
    void Clear();
    void Swap(CDataFilePayload& other);

    const uint8_t* Data() const { return m_pData; }
    uint32_t Size() const { return m_nSize; }

private:
    uint8_t* m_pData = nullptr;
    uint32_t m_nSize = 0;
};
