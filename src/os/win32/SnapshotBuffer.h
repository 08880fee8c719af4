#pragma once

#include <cstddef>
#include <cstdint>

// The buffer that the system's process query writes into. It starts at 4096 bytes, grows by
// 4096 bytes each time the system answers that it is too small, and is kept from one query to
// the next, so that a steady-state scan makes one query and allocates nothing.
namespace os {

inline constexpr uint32_t kSnapshotStep = 4096;
inline constexpr uint32_t kMaxSnapshotQueries = 10000;

enum class QueryStatus {
    kFilled,    // the records are in the buffer
    kTooSmall,  // the records do not fit
    kFailed,    // any other answer: the buffer holds nothing to read
};

// One query of the system into `buffer`, which has `size` bytes.
using SnapshotQuery = QueryStatus (*)(void* context, void* buffer, uint32_t size);

// How the buffer is allocated: realloc's and free's contracts.
struct SnapshotMemory {
    void* (*resize)(void* block, size_t size);
    void (*release)(void* block);
};

// The C runtime's realloc and free.
SnapshotMemory RuntimeMemory();

// Fills `buffer` (null when there is none yet; `size` is then the size the last one had) by
// `query`, allocating and growing it as needed. False when the query failed, when the buffer
// could not be allocated or enlarged (it is then freed and null, and `size` keeps its increase,
// so that the next fill starts one step larger), or when the records still did not fit after
// kMaxSnapshotQueries queries (the buffer is kept, grown once more).
bool FillSnapshotBuffer(void*& buffer, uint32_t& size, SnapshotQuery query, void* context,
                        const SnapshotMemory& memory = RuntimeMemory());

}  // namespace os
