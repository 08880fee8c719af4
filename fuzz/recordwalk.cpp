// The record walk that indexes a catalog's file, on records of a tiny shape of their own: it must
// accept exactly the lists that one plain walk accepts and index the same records in the same
// order, whether its second cursor starts at a record, inside one, or not at all.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "Require.h"
#include "TinyRecord.h"
#include "client/RecordWalk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < TinyRecord::kListHead || size > std::numeric_limits<uint32_t>::max()) {
        return 0;
    }
    const auto room = static_cast<uint32_t>(size);
    const uint32_t count = (uint32_t{data[0]} << 8) | data[1];

    std::vector<CRecordIndex::Entry> plain;
    bool plainAccepts = true;
    for (uint32_t i = 0, offset = TinyRecord::kListHead; i < count; ++i) {
        uint32_t id = 0;
        uint32_t length = TinyRecord::WireSize(data + offset, room - offset, id);
        if (length == 0) {
            plainAccepts = false;
            break;
        }
        plain.push_back({id, offset});
        offset += length;
    }

    CRecordIndex index;
    Require(index.Reserve(count), "the index is held");
    const bool accepts =
        CRecordWalk<TinyRecord>::Index(data, room, TinyRecord::kListHead, count, index);
    Require(accepts == plainAccepts, "the walk accepts what a plain walk accepts");
    if (!accepts) {
        return 0;
    }
    Require(index.GetCount() == count, "every record is indexed");
    for (uint32_t i = 0; i < count; ++i) {
        const CRecordIndex::Entry& entry = index.begin()[i];
        Require(entry.id == plain[i].id && entry.offset == plain[i].offset,
                "the walk indexes the records a plain walk finds");
    }
    return 0;
}
