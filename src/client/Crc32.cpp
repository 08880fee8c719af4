/*
 * Builds the lookup table at compile time, then folds the input into the CRC one byte per lookup.
 * The trailer functions work by shifts, so the host's byte order does not matter.
 */
#include "client/Crc32.h"

#include <array>

namespace {

constexpr std::array<uint32_t, 256> MakeTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) {
            // For i = 128, seven shifts bring c to 1, and the eighth step makes the entry
            // 0xEDB88320.
            c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        }
        table[i] = c;
    }
    return table;
}

constexpr std::array<uint32_t, 256> kTable = MakeTable();

}  // namespace

uint32_t Crc32(const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        crc = kTable[(crc ^ p[i]) & 0xFFu] ^ (crc >> 8);
    }
    return crc ^ 0xFFFFFFFFu;
}

void StoreCrcTrailer(uint32_t crc, uint8_t out[4]) {
    for (int i = 0; i < 4; ++i) {
        // 0x11223344 is stored as 44 33 22 11.
        out[i] = static_cast<uint8_t>(crc >> (8 * i));
    }
}

uint32_t LoadCrcTrailer(const uint8_t in[4]) {
    return uint32_t{in[0]} | (uint32_t{in[1]} << 8) | (uint32_t{in[2]} << 16) |
           (uint32_t{in[3]} << 24);
}
