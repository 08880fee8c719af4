#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "BasePlatform/PacketHead.h"
#include "BasePlatform/VarLengthField.h"
#include "protocol/Stamp.h"

// One entry of an effect-menu list: the packages it watches and the page shown after them.
struct EffectMenuEntry {
    uint32_t m_dwEntryId = 0;
    uint32_t m_dwLabelId = 0;
    uint32_t m_dwClassId = 0;
    Stamp m_stStamp;
    TVarLengthField<unsigned int, 0, 1> m_arrPkgId;

    uint32_t GetLength() const { return 28 + m_arrPkgId.GetLength(); }
    int Read(CReadPktStreamData& stream);
    int Write(CWritePktStreamData& stream) const;
};

// Command 16: the list of watched entries with its stamp and the minimum run time.
struct EffectMenuList {
    static constexpr uint32_t kCmd = 16;
    static constexpr int32_t kMaxEntries = 16;

    int32_t m_nCount = 0;
    uint32_t m_dwMinRunSeconds = 0;
    Stamp m_stStamp;
    std::array<EffectMenuEntry, kMaxEntries> m_arrEntry;

    // Entries 0 to m_nCount - 1 (none when the count is 0 or less, 16 at most).
    int32_t UsedEntries() const;
    uint32_t GetLength() const;
    int Read(CReadPktStreamData& stream);
    int Write(CWritePktStreamData& stream) const;
    void Clear();
};

using EffectMenuListPacket = COneDataPacket<EffectMenuList, EffectMenuList::kCmd>;

// The agent's stored form of one entry.
struct EffectMenuItem {
    uint32_t m_dwEntryId = 0;
    uint32_t m_dwLabelId = 0;
    uint32_t m_dwClassId = 0;
    Stamp m_stStamp;
    std::vector<uint32_t> m_vecPkgId;

    bool operator==(const EffectMenuItem&) const = default;
};
