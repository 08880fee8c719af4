#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "BasePlatform/CriticalSection.h"
#include "BasePlatform/Packet.h"
#include "BasePlatform/Trace.h"
#include "client/DataFile.h"

// A table of records keyed by id, loaded from a CRC-trailed data file whose payload is one list
// of records. Every operation holds the table's lock, which is always the innermost lock.
template <typename Map, typename Record, typename List>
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
        List list;
        CReadPktStreamData stream(payload.Data(), payload.Size());
        if (list.Read(stream) != 0) {
            ORVANE_TRACE("cannot decode %s", path.c_str());
            return false;
        }
        ReplaceAll(list);
        return true;
    }

    // The last record of an id wins.
    void ReplaceAll(const List& list) {
        std::lock_guard<CCriticalSection> guard(m_lock);
        ClearAll();
        for (uint32_t i = 0; i < list.GetCount(); ++i) {
            m_map.insert_or_assign(list[i].m_dwId, list[i]);
        }
    }

    void ClearAll() {
        std::lock_guard<CCriticalSection> guard(m_lock);
        m_map.clear();
    }

    // Copies the record stored under `record.m_dwId` into `record`; false (and `record`
    // untouched) when there is none.
    bool GetPackageInfo(Record& record) const {
        std::lock_guard<CCriticalSection> guard(m_lock);
        auto it = m_map.find(record.m_dwId);
        if (it == m_map.end()) {
            return false;
        }
        record = it->second;
        return true;
    }

    size_t GetCount() const {
        std::lock_guard<CCriticalSection> guard(m_lock);
        return m_map.size();
    }

    // Walks every record under the lock (the diagnostic dump).
    template <typename Visit>
    void ForEach(Visit visit) const {
        std::lock_guard<CCriticalSection> guard(m_lock);
        for (const auto& [id, record] : m_map) {
            visit(record);
        }
    }

private:
    Map m_map;
    mutable CCriticalSection m_lock;
};
