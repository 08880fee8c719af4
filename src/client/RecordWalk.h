#pragma once

#include <cstdint>

#include "BasePlatform/MemAllocMgr.h"
#include "client/RecordIndex.h"

// Indexes the `count` records of a payload that start at `offset`, each stepped over with
// Record::WireSize; false when one of them does not fit. Only the records are looked at: bytes
// after the last one are not.
//
// Where a record ends is known only through the lengths inside it, so one walk is a chain of
// loads, each waiting for the one before. A long list is walked by two cursors at once, which
// keeps two such chains going: the first from the start, the second from a likely record start
// found near the middle. When the first cursor reaches that place exactly, it is a record start
// and the second cursor's records are the ones that follow; when it steps over it, the second
// cursor's work is dropped and the first walks on alone. Either way the index is the one a
// single walk would give.
template <typename Record>
class CRecordWalk {
public:
    static bool Index(const uint8_t* data, uint32_t size, uint32_t offset, uint32_t count,
                      CRecordIndex& index) {
        CRecordWalk walk(data, size);
        uint32_t done = 0;
        if (count >= kSplitCount) {
            uint32_t middle = FindLikelyStart(data, size, offset + (size - offset) / 2);
            if (middle != 0) {
                switch (walk.InTwo(offset, done, middle, count, index)) {
                    case Outcome::kIndexed:
                        return true;
                    case Outcome::kFailed:
                        return false;
                    case Outcome::kGoOn:
                        break;
                }
            }
        }
        for (; done < count; ++done) {
            uint32_t id = 0;
            uint32_t length = walk.Step(offset, id);
            if (length == 0) {
                return false;
            }
            index.Add(id, offset);
            offset += length;
        }
        return true;
    }

private:
    // Below this many records one cursor is as quick.
    static constexpr uint32_t kSplitCount = 256;
    // How far past the middle a record start is looked for, and how many records in a row must
    // fit, with ascending ids, for a place to be taken as one. A wrong guess costs only time. The
    // span holds a few records of the usual size; it is short because a list whose ids do not
    // ascend pays for the whole search (about 4 ns a byte) and gets no second cursor.
    static constexpr uint32_t kSearchSpan = 1024;
    static constexpr uint32_t kCheckRecords = 8;
    static constexpr uint32_t kCacheLine = 64;
    static constexpr uint32_t kPrefetchDistance = 2048;
    static constexpr uint32_t kPrefetchSpan = 6 * kCacheLine;  // about one record

    enum class Outcome { kIndexed, kFailed, kGoOn };

    CRecordWalk(const uint8_t* data, uint32_t size) : m_pData(data), m_nSize(size) {}

    // The size of the record at `offset` and its id; 0 when it does not fit.
    uint32_t Step(uint32_t offset, uint32_t& id) const {
        // Asking early for the bytes a few records on keeps the walk's loads short.
        if (m_nSize - offset > kPrefetchDistance + kPrefetchSpan) {
            for (uint32_t ahead = 0; ahead < kPrefetchSpan; ahead += kCacheLine) {
                __builtin_prefetch(m_pData + offset + kPrefetchDistance + ahead);
            }
        }
        return Record::WireSize(m_pData + offset, m_nSize - offset, id);
    }

    static uint32_t FindLikelyStart(const uint8_t* data, uint32_t size, uint32_t from) {
        for (uint32_t at = from; at < size && at - from < kSearchSpan; ++at) {
            uint32_t next = at;
            uint32_t lastId = 0;
            uint32_t fits = 0;
            for (; fits < kCheckRecords; ++fits) {
                uint32_t id = 0;
                uint32_t length = Record::WireSize(data + next, size - next, id);
                if (length == 0 || (fits > 0 && id <= lastId)) {
                    break;
                }
                lastId = id;
                next += length;
            }
            if (fits == kCheckRecords) {
                return at;
            }
        }
        return 0;
    }

    // Walks from `offset` and from `middle` in step until the first cursor gets to `middle`.
    // kGoOn leaves `offset` and `done` where a single walk goes on from.
    Outcome InTwo(uint32_t& offset, uint32_t& done, uint32_t middle, uint32_t count,
                  CRecordIndex& index) {
        // The second cursor's entries wait here until it is known where they go.
        CRecordIndex::Entry* later = CMemAllocMgr::AllocArrUnset<CRecordIndex::Entry>(
            count, {"client\\RecordWalk", __LINE__, "CRecordWalk::InTwo"});
        if (later == nullptr) {
            return Outcome::kGoOn;
        }
        uint32_t second = middle;
        uint32_t found = 0;
        bool secondGoes = true;
        while (done < count && offset < middle) {
            uint32_t id = 0;
            uint32_t length = Step(offset, id);
            if (length == 0) {
                CMemAllocMgr::FreeArr(later);
                return Outcome::kFailed;
            }
            index.Add(id, offset);
            offset += length;
            ++done;
            if (secondGoes) {
                length = Step(second, id);
                secondGoes = length != 0;
                if (secondGoes) {
                    later[found++] = {id, second};
                    second += length;
                    secondGoes = found < count;
                }
            }
        }
        Outcome outcome = Outcome::kGoOn;
        if (done < count && offset == middle) {
            // The second cursor walked the records from `done` on.
            const uint32_t needed = count - done;
            for (uint32_t i = 0; i < found && i < needed; ++i) {
                index.Add(later[i].id, later[i].offset);
            }
            if (found >= needed) {
                outcome = Outcome::kIndexed;
            } else if (!secondGoes) {
                outcome = Outcome::kFailed;  // the record after its last one does not fit
            } else {
                offset = second;
                done += found;
            }
        }
        CMemAllocMgr::FreeArr(later);
        return outcome;
    }

    const uint8_t* m_pData;
    uint32_t m_nSize;
};
