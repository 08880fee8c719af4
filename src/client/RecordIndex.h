#pragma once

#include <cstdint>

// Where each record of a loaded table starts, ordered by id with one entry per id. Entries are
// added in the order of the file; of several records with one id the last one added stays.
class CRecordIndex {
public:
    struct Entry {
        uint32_t id;
        uint32_t offset;
    };

    CRecordIndex() = default;
    CRecordIndex(const CRecordIndex&) = delete;
    CRecordIndex& operator=(const CRecordIndex&) = delete;
    ~CRecordIndex();

    // Room for `count` entries, dropping any there were; false when it cannot be allocated.
    bool Reserve(uint32_t count);
    // At most the reserved number of entries. Inline: a load calls it for every record.
    void Add(uint32_t id, uint32_t offset) {
        if (m_nCount < m_nCapacity) {
            m_pEntries[m_nCount++] = {id, offset};
        }
    }
    // Orders the entries by id and keeps the last added of each id.
    void Finish();
    void Clear();
    void Swap(CRecordIndex& other);

    const Entry* Find(uint32_t id) const;
    uint32_t GetCount() const { return m_nCount; }
    const Entry* begin() const { return m_pEntries; }
    const Entry* end() const { return m_pEntries + m_nCount; }

private:
    Entry* m_pEntries = nullptr;
    uint32_t m_nCount = 0;
    uint32_t m_nCapacity = 0;
};
