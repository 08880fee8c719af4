#pragma once

#include <cstdint>

#include "client/FileEx.h"

// A data file that ends with a 4-byte CRC-32 of its payload, least significant byte first.
// Readers see only the payload. The trailer must be there but is not checked on reading.
class CCRCChkFile : public CFileEx {
public:
    static constexpr uint32_t kTrailerSize = 4;

    ~CCRCChkFile() override { Close(); }

    // The payload length: the physical length less 4, or the physical length when below 4.
    uint64_t GetLength() const override;
    // Reads `count` payload bytes and then the trailer: `count`, or 0 when either falls short.
    // Called once, for the whole payload, from the start of the file.
    uint32_t Read(void* buffer, uint32_t count) override;
    // Writes a whole file: payload, trailer, and the length cut to count + 4. Nothing for 0 bytes.
    bool Write(const void* buffer, uint32_t count) override;
};
