#pragma once

#include <istream>

#include "image/ByteSource.h"

// A seekable standard stream (an std::ifstream opened in binary mode) as a byte source. The
// caller makes sure that the stream is a regular file: a pipe cannot seek.
class StreamByteSource final : public ByteSource {
public:
    explicit StreamByteSource(std::istream& in);

    uint64_t Size() const override { return m_size; }
    bool ReadAt(uint64_t offset, void* out, size_t count) override;

private:
    std::istream& m_in;
    uint64_t m_size = 0;
};
