#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// Random access to the bytes of a file image, so that a reader looks only at the few places it
// needs and a large executable is never read whole.
class ByteSource {
public:
    virtual ~ByteSource() = default;

    virtual uint64_t Size() const = 0;
    // Copies exactly `count` bytes from `offset`; false when the range passes the end or the
    // read fails.
    virtual bool ReadAt(uint64_t offset, void* out, size_t count) = 0;

    // `count` bytes from `offset` into `out`; false, with `out` empty, when the range passes the
    // end. The range is checked before anything is allocated, so `count` is bounded by Size().
    bool ReadVector(uint64_t offset, uint64_t count, std::vector<uint8_t>& out);
};

// Whether [offset, offset + count) lies inside `size` bytes, without overflow.
inline bool RangeFits(uint64_t offset, uint64_t count, uint64_t size) {
    return offset <= size && count <= size - offset;
}

// Bytes in memory (tests, the stamper, a block already read).
class SpanByteSource final : public ByteSource {
public:
    explicit SpanByteSource(std::span<const uint8_t> bytes) : m_bytes(bytes) {}

    uint64_t Size() const override { return m_bytes.size(); }
    bool ReadAt(uint64_t offset, void* out, size_t count) override;

private:
    std::span<const uint8_t> m_bytes;
};
