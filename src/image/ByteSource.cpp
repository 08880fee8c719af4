/*
 * Checks each range against the source's size first, so a bad offset or count fails before memory
 * is allocated or copied.
 */
#include "image/ByteSource.h"

#include <cstring>

bool ByteSource::ReadVector(uint64_t offset, uint64_t count, std::vector<uint8_t>& out) {
    out.clear();
    if (!RangeFits(offset, count, Size())) {
        return false;
    }
    out.resize(static_cast<size_t>(count));
    if (!ReadAt(offset, out.data(), out.size())) {
        out.clear();
        return false;
    }
    return true;
}

bool SpanByteSource::ReadAt(uint64_t offset, void* out, size_t count) {
    if (!RangeFits(offset, count, m_bytes.size())) {
        return false;
    }
    // An empty span may have a null data(), which memcpy must not be given even for zero bytes.
    if (count > 0) {
        std::memcpy(out, m_bytes.data() + offset, count);
    }
    return true;
}
