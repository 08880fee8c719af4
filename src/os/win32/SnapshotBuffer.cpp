#include "os/win32/SnapshotBuffer.h"

#include <cstdlib>

#include "BasePlatform/Trace.h"

namespace os {

namespace {

void* RuntimeResize(void* block, size_t size) {
    return std::realloc(block, size);
}

void RuntimeRelease(void* block) {
    std::free(block);
}

// Adds one step to `size` and resizes `buffer` to it; on failure the buffer is freed.
bool Grow(void*& buffer, uint32_t& size, const SnapshotMemory& memory) {
    size += kSnapshotStep;
    void* grown = memory.resize(buffer, size);
    if (grown == nullptr) {
        memory.release(buffer);
        buffer = nullptr;
        return false;
    }
    buffer = grown;
    return true;
}

}  // namespace

SnapshotMemory RuntimeMemory() {
    return {RuntimeResize, RuntimeRelease};
}

bool FillSnapshotBuffer(void*& buffer, uint32_t& size, SnapshotQuery query, void* context,
                        const SnapshotMemory& memory) {
    if (buffer == nullptr && !Grow(buffer, size, memory)) {
        return false;
    }
    QueryStatus status = query(context, buffer, size);
    for (uint32_t queries = 1; status == QueryStatus::kTooSmall; ++queries) {
        if (!Grow(buffer, size, memory)) {
            return false;
        }
        if (queries == kMaxSnapshotQueries) {
            ORVANE_TRACE("%s %d: the process list still does not fit in %u bytes",
                         "COrvaneDetect::TraversalSysProcess", 384, size);
            return false;
        }
        status = query(context, buffer, size);
    }
    return status == QueryStatus::kFilled;
}

}  // namespace os
