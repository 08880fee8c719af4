#pragma once

#include <cstddef>
#include <cstdint>

// Fixed-width integers of file formats, assembled byte by byte so that host byte order never
// matters. PE and version resources are little-endian; ELF says its order in its header; the
// client's data files are big-endian.
inline uint64_t LoadUnsigned(const uint8_t* p, size_t width, bool bigEndian) {
    uint64_t v = 0;
    for (size_t i = 0; i < width; ++i) {
        v = (v << 8) | p[bigEndian ? i : width - 1 - i];
    }
    return v;
}

inline void StoreUnsigned(uint8_t* p, size_t width, uint64_t v, bool bigEndian) {
    for (size_t i = 0; i < width; ++i) {
        p[bigEndian ? width - 1 - i : i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

inline uint16_t LoadLe16(const uint8_t* p) {
    return static_cast<uint16_t>(LoadUnsigned(p, 2, false));
}

inline uint32_t LoadLe32(const uint8_t* p) {
    return static_cast<uint32_t>(LoadUnsigned(p, 4, false));
}

// Spelled out, not through LoadUnsigned, so that compilers see one byte-swapping load.
inline uint32_t LoadBe32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

inline void StoreLe16(uint8_t* p, uint16_t v) {
    StoreUnsigned(p, 2, v, false);
}

inline void StoreLe32(uint8_t* p, uint32_t v) {
    StoreUnsigned(p, 4, v, false);
}
