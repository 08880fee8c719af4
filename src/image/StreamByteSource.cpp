/*
 * Measures the stream once, at construction, and serves each bounds-checked read by seeking.
 */
#include "image/StreamByteSource.h"

StreamByteSource::StreamByteSource(std::istream& in) : m_in(in) {
    m_in.seekg(0, std::ios::end);
    std::streamoff end = m_in.tellg();
    m_size = end > 0 ? static_cast<uint64_t>(end) : 0;
}

bool StreamByteSource::ReadAt(uint64_t offset, void* out, size_t count) {
    if (!RangeFits(offset, count, m_size)) {
        return false;
    }
    // An earlier short read leaves the stream's error flags set, and read() would then extract
    // nothing.
    m_in.clear();
    m_in.seekg(static_cast<std::streamoff>(offset));
    m_in.read(static_cast<char*>(out), static_cast<std::streamsize>(count));
    return m_in.gcount() == static_cast<std::streamsize>(count);
}
