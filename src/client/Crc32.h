#pragma once

#include <cstddef>
#include <cstdint>

// The standard CRC-32 (zip, PNG): reflected polynomial 0xEDB88320, preset 0xFFFFFFFF, final
// complement, computed with the 256-entry table. The CRC of no bytes is 0.
uint32_t Crc32(const void* data, size_t size);
