#pragma once

#include <cstdint>
#include <vector>

// A record of a shape small enough that lists long enough for the record walk's two cursors fit
// in a fuzz input: an id byte, a length byte, then that many bytes. A list is a big-endian
// two-byte count followed by its records.
struct TinyRecord {
    static constexpr uint32_t kListHead = 2;

    static uint32_t WireSize(const uint8_t* record, uint32_t room, uint32_t& id) {
        if (room < 2 || room - 2 < record[1]) {
            return 0;
        }
        id = record[0];
        return 2u + record[1];
    }

    static void Append(std::vector<uint8_t>& list, uint8_t id, uint8_t length) {
        list.push_back(id);
        list.push_back(length);
        list.insert(list.end(), length, static_cast<uint8_t>('a' + length % 26));
    }
};
