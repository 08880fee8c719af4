#pragma once

#include <cstddef>
#include <cstdint>

// The standard CRC-32 (zip, PNG): reflected polynomial 0xEDB88320, preset 0xFFFFFFFF, final
// complement, computed with the 256-entry table. The CRC of no bytes is 0.
uint32_t Crc32(const void* data, size_t size);

// The trailer of a data file stores the CRC least significant byte first.
void StoreCrcTrailer(uint32_t crc, uint8_t out[4]);
uint32_t LoadCrcTrailer(const uint8_t in[4]);
