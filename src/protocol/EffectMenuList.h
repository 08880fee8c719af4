#pragma once

#include <array>
#include <cstdint>
#include <tuple>
#include <vector>

#include "BasePlatform/PacketHead.h"
#include "BasePlatform/VarLengthField.h"
#include "BasePlatform/WireRecord.h"
#include "protocol/Stamp.h"

// The fields that an entry of the list and the agent's stored item share, in wire order.
template <typename E>
constexpr auto EffectMenuSharedFields() {
    return std::tuple{WireField(&E::m_dwEntryId, "entryId"), WireField(&E::m_dwLabelId, "labelId"),
                      WireField(&E::m_dwClassId, "classId"), WireField(&E::m_stStamp, "stamp")};
}

// One entry of an effect-menu list: the packages it watches and the page shown after them.
struct EffectMenuEntry {
    static constexpr uint32_t kMinWireSize = 32;  // the ids' count included

    uint32_t m_dwEntryId = 0;
    uint32_t m_dwLabelId = 0;
    uint32_t m_dwClassId = 0;
    Stamp m_stStamp;
    TVarLengthField<unsigned int, 0, 1> m_arrPkgId;

    static constexpr auto Fields() {
        return std::tuple_cat(EffectMenuSharedFields<EffectMenuEntry>(),
                              std::tuple{WireField(&EffectMenuEntry::m_arrPkgId, "pkgIds")});
    }

    uint32_t GetLength() const { return WireLength(*this); }
    int Read(CReadPktStreamData& stream);
    int Write(CWritePktStreamData& stream) const;
};

static_assert(MinWireSize<EffectMenuEntry>() == EffectMenuEntry::kMinWireSize);

// Command 16: the list of watched entries with its stamp and the minimum run time.
struct EffectMenuList {
    static constexpr uint32_t kCmd = 16;
    static constexpr int32_t kMaxEntries = 16;
    static constexpr uint32_t kHeadWireSize = 24;

    int32_t m_nCount = 0;
    uint32_t m_dwMinRunSeconds = 0;
    Stamp m_stStamp;
    std::array<EffectMenuEntry, kMaxEntries> m_arrEntry;

    // The head; entries 0 to m_nCount - 1 follow it.
    static constexpr auto Fields() {
        return std::tuple{WireField(&EffectMenuList::m_nCount, "count"),
                          WireField(&EffectMenuList::m_dwMinRunSeconds, "minRunSeconds"),
                          WireField(&EffectMenuList::m_stStamp, "stamp")};
    }

    // Entries 0 to m_nCount - 1 (none when the count is 0 or less, 16 at most).
    int32_t UsedEntries() const;
    uint32_t GetLength() const;
    int Read(CReadPktStreamData& stream);
    int Write(CWritePktStreamData& stream) const;
    void Clear();
};

static_assert(MinWireSize<EffectMenuList>() == EffectMenuList::kHeadWireSize);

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

// An accepted entry as the agent stores it; throws std::bad_alloc when the ids cannot be had.
EffectMenuItem ItemOfEntry(const EffectMenuEntry& entry);
// A stored item back into an entry for sending; false when the ids cannot be had (a shorter
// list would tell the peer something false).
bool EntryOfItem(const EffectMenuItem& item, EffectMenuEntry& entry);
