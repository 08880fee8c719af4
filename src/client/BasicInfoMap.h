#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "BasePlatform/CriticalSection.h"
#include "BasePlatform/Packet.h"
#include "BasePlatform/Trace.h"
#include "client/DataFile.h"
#include "client/RecordIndex.h"
#include "client/RecordWalk.h"

// A table of records keyed by id, loaded from a CRC-trailed data file whose payload is one list
// of records. The table keeps the payload as it was read and an index of where each id's record
// starts, ordered by id; a record is decoded only when it is looked up. So a load costs the read
// and one walk over the records, and the table takes no more memory than the file.
// Every operation holds the table's lock, which is always the innermost lock.
template <typename Record, typename List>
class CBasicInfoMap {
public:
    CBasicInfoMap() = default;
    CBasicInfoMap(const CBasicInfoMap&) = delete;
    CBasicInfoMap& operator=(const CBasicInfoMap&) = delete;
    virtual ~CBasicInfoMap() = default;

    // Replaces the whole table with the file's records; on any failure the table is unchanged.
    bool LoadFromFile(const std::string& path) {
        std::lock_guard<CCriticalSection> guard(m_lock);
        CDataFilePayload payload;
        if (payload.Load(path) != CDataFilePayload::Status::kOk) {
            ORVANE_TRACE("cannot read %s", path.c_str());
            return false;
        }
        if (!Adopt(payload)) {
            ORVANE_TRACE("cannot decode %s", path.c_str());
            return false;
        }
        return true;
    }

    // Takes `payload` as the table when the whole list in it decodes; otherwise the table and
    // `payload` stay as they were. The list's count comes first, then its records; bytes after
    // the last record are ignored.
    bool Adopt(CDataFilePayload& payload) {
        std::lock_guard<CCriticalSection> guard(m_lock);
        CReadPktStreamData stream(payload.Data(), payload.Size());
        uint32_t count = 0;
        if (stream.ReadUInt32(count) != 0 ||
            stream.GetRoom() < uint64_t{count} * Record::kMinWireSize) {
            return false;
        }
        CRecordIndex index;
        if (!index.Reserve(count)) {
            return false;
        }
        if (!CRecordWalk<Record>::Index(payload.Data(), payload.Size(), stream.GetOffset(), count,
                                        index)) {
            return false;
        }
        index.Finish();
        m_payload.Swap(payload);
        m_index.Swap(index);
        payload.Clear();
        return true;
    }

    // The last record of an id wins. When the list cannot be held, the table ends empty.
    void ReplaceAll(const List& list) {
        std::lock_guard<CCriticalSection> guard(m_lock);
        ClearAll();
        CWritePktStreamData stream(list.GetLength());
        CDataFilePayload payload;
        if (list.Write(stream) != 0 || !payload.CopyFrom(stream.GetBuffer(), stream.GetOffset()) ||
            !Adopt(payload)) {
            ORVANE_TRACE("cannot hold a list of %u records", list.GetCount());
        }
    }

    void ClearAll() {
        std::lock_guard<CCriticalSection> guard(m_lock);
        m_index.Clear();
        m_payload.Clear();
    }

    // Copies the record stored under `record.m_dwId` into `record`; false (and `record`
    // untouched) when there is none.
    bool GetPackageInfo(Record& record) const {
        std::lock_guard<CCriticalSection> guard(m_lock);
        const CRecordIndex::Entry* entry = m_index.Find(record.m_dwId);
        if (entry == nullptr) {
            return false;
        }
        record = Decode(*entry);
        return true;
    }

    size_t GetCount() const {
        std::lock_guard<CCriticalSection> guard(m_lock);
        return m_index.GetCount();
    }

    // Walks every record in ascending id under the lock (the diagnostic dump).
    template <typename Visit>
    void ForEach(Visit visit) const {
        std::lock_guard<CCriticalSection> guard(m_lock);
        for (const CRecordIndex::Entry& entry : m_index) {
            visit(Decode(entry));
        }
    }

private:
    Record Decode(const CRecordIndex::Entry& entry) const {
        CReadPktStreamData stream(m_payload.Data() + entry.offset, m_payload.Size() - entry.offset);
        Record record;
        record.ReadAccepted(stream);
        return record;
    }

    CDataFilePayload m_payload;
    CRecordIndex m_index;
    mutable CCriticalSection m_lock;
};
