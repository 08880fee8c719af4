/*
 * Keeps record offsets in an array that is binary-searched by id. A load calls Reserve, then Add
 * for each record, then Finish; Find relies on the ascending ids that Finish leaves behind.
 */
#include "client/RecordIndex.h"

#include <algorithm>
#include <utility>

#include "BasePlatform/MemAllocMgr.h"

CRecordIndex::~CRecordIndex() {
    Clear();
}

bool CRecordIndex::Reserve(uint32_t count) {
    Clear();
    if (count == 0) {
        return true;
    }
    m_pEntries = CMemAllocMgr::AllocArrUnset<Entry>(
        count, {"client\\RecordIndex", __LINE__, "CRecordIndex::Reserve"});
    // After a failed allocation the capacity is 0, so a later Add drops its entry instead of
    // writing through null.
    m_nCapacity = m_pEntries != nullptr ? count : 0;
    return m_pEntries != nullptr;
}

void CRecordIndex::Finish() {
    // A client writes its catalog in ascending ids, which needs no sorting.
    auto notAscending = [](const Entry& a, const Entry& b) { return a.id >= b.id; };
    // Equal neighbours count as out of order too: ids 1, 2, 3 return here, while 1, 2, 2 go on to
    // be sorted and thinned.
    if (std::adjacent_find(begin(), end(), notAscending) == end()) {
        return;
    }
    // Offsets grow in the order of the file, so among equal ids the larger offset is the later.
    std::sort(m_pEntries, m_pEntries + m_nCount, [](const Entry& a, const Entry& b) {
        return a.id != b.id ? a.id < b.id : a.offset < b.offset;
    });
    uint32_t kept = 0;
    for (uint32_t i = 0; i < m_nCount; ++i) {
        if (i + 1 < m_nCount && m_pEntries[i + 1].id == m_pEntries[i].id) {
            continue;
        }
        // Entries (5,0), (5,40), (7,80) become (5,40), (7,80). kept never passes i, so nothing
        // unread is overwritten.
        m_pEntries[kept++] = m_pEntries[i];
    }
    m_nCount = kept;
}

void CRecordIndex::Clear() {
    CMemAllocMgr::FreeArr(m_pEntries);
    m_pEntries = nullptr;
    m_nCount = 0;
    m_nCapacity = 0;
}

void CRecordIndex::Swap(CRecordIndex& other) {
    std::swap(m_pEntries, other.m_pEntries);
    std::swap(m_nCount, other.m_nCount);
    std::swap(m_nCapacity, other.m_nCapacity);
}

const CRecordIndex::Entry* CRecordIndex::Find(uint32_t id) const {
    const Entry* it = std::lower_bound(begin(), end(), id,
                                       [](const Entry& e, uint32_t key) { return e.id < key; });
    // lower_bound may stop at a larger id or at the end, hence both tests.
    return it != end() && it->id == id ? it : nullptr;
}
