#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "BasePlatform/PacketHead.h"
#include "protocol/EffectMenuList.h"

// An effect-menu list as an agent sends it: one entry per element of `entries`, holding those
// package ids, numbered from 1 with label 100 + i and class 200 + i; every entry carries
// `entryStamp` when given. Empty when it cannot be encoded.
inline std::vector<uint8_t> EffectMenuListBytes(const Stamp& stamp,
                                                const std::vector<std::vector<uint32_t>>& entries,
                                                uint32_t minRun,
                                                std::optional<Stamp> entryStamp = std::nullopt) {
    EffectMenuListPacket p;
    p.m_Data.Clear();
    p.m_Data.m_nCount = static_cast<int32_t>(entries.size());
    p.m_Data.m_dwMinRunSeconds = minRun;
    p.m_Data.m_stStamp = stamp;
    for (size_t i = 0; i < entries.size(); ++i) {
        EffectMenuEntry& entry = p.m_Data.m_arrEntry[i];
        entry.m_dwEntryId = static_cast<uint32_t>(i + 1);
        entry.m_dwLabelId = static_cast<uint32_t>(100 + i);
        entry.m_dwClassId = static_cast<uint32_t>(200 + i);
        if (entryStamp) {
            entry.m_stStamp = *entryStamp;
        }
        entry.m_arrPkgId.Data(static_cast<uint32_t>(entries[i].size()), entries[i].data());
    }
    std::vector<uint8_t> bytes;
    if (!EncodePacketForSend(p, bytes)) {
        bytes.clear();
    }
    return bytes;
}
