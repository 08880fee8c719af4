#include "protocol/EffectMenuList.h"

#include <algorithm>

int EffectMenuEntry::Read(CReadPktStreamData& stream) {
    if (stream.ReadUInt32(m_dwEntryId) != 0 || stream.ReadUInt32(m_dwLabelId) != 0 ||
        stream.ReadUInt32(m_dwClassId) != 0 || ReadStamp(stream, m_stStamp) != 0) {
        return -1;
    }
    return m_arrPkgId.Read(stream);
}

int EffectMenuEntry::Write(CWritePktStreamData& stream) const {
    if (stream.WriteUInt32(m_dwEntryId) != 0 || stream.WriteUInt32(m_dwLabelId) != 0 ||
        stream.WriteUInt32(m_dwClassId) != 0 || WriteStamp(stream, m_stStamp) != 0) {
        return -1;
    }
    return m_arrPkgId.Write(stream);
}

int32_t EffectMenuList::UsedEntries() const {
    return std::clamp(m_nCount, 0, kMaxEntries);
}

uint32_t EffectMenuList::GetLength() const {
    uint32_t length = 8 + Stamp::kWireSize;
    for (int32_t i = 0; i < UsedEntries(); ++i) {
        length += m_arrEntry[static_cast<size_t>(i)].GetLength();
    }
    return length;
}

int EffectMenuList::Read(CReadPktStreamData& stream) {
    uint32_t count = 0;
    if (stream.ReadUInt32(count) != 0 || stream.ReadUInt32(m_dwMinRunSeconds) != 0) {
        return -1;
    }
    m_nCount = static_cast<int32_t>(count);
    if (ReadStamp(stream, m_stStamp) != 0 || m_nCount > kMaxEntries) {
        return -1;
    }
    for (int32_t i = 0; i < m_nCount; ++i) {
        if (m_arrEntry[static_cast<size_t>(i)].Read(stream) != 0) {
            return -1;
        }
    }
    return 0;
}

int EffectMenuList::Write(CWritePktStreamData& stream) const {
    if (stream.WriteUInt32(static_cast<uint32_t>(m_nCount)) != 0 ||
        stream.WriteUInt32(m_dwMinRunSeconds) != 0 || WriteStamp(stream, m_stStamp) != 0 ||
        m_nCount > kMaxEntries) {
        return -1;
    }
    for (int32_t i = 0; i < m_nCount; ++i) {
        if (m_arrEntry[static_cast<size_t>(i)].Write(stream) != 0) {
            return -1;
        }
    }
    return 0;
}

void EffectMenuList::Clear() {
    m_nCount = 0;
    m_dwMinRunSeconds = 0;
    m_stStamp = {};
    for (EffectMenuEntry& entry : m_arrEntry) {
        entry.m_dwEntryId = 0;
        entry.m_dwLabelId = 0;
        entry.m_dwClassId = 0;
        entry.m_stStamp = {};
        entry.m_arrPkgId.Clear();
    }
}
