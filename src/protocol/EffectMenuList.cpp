/*
 * Codes the effect-menu list for the wire and converts its entries to and from the agent's stored
 * items. The head, which holds the count, goes first, and the count then drives a loop in which
 * each entry codes itself. Read and Write refuse a count above the 16 slots before they touch an
 * entry, while a count of 0 or less leaves just the head.
 */
#include "protocol/EffectMenuList.h"

#include <algorithm>
#include <utility>

namespace {

template <typename To, typename From>
void CopySharedFields(To& to, const From& from) {
    constexpr auto kTo = EffectMenuSharedFields<To>();
    constexpr auto kFrom = EffectMenuSharedFields<From>();
    [&]<size_t... I>(std::index_sequence<I...>) {
        ((to.*std::get<I>(kTo).member = from.*std::get<I>(kFrom).member), ...);
    }
    (std::make_index_sequence<std::tuple_size_v<decltype(kTo)>>{});
}

}  // namespace

int EffectMenuEntry::Read(CReadPktStreamData& stream) {
    return ReadWireFields(stream, *this);
}

int EffectMenuEntry::Write(CWritePktStreamData& stream) const {
    return WriteWireFields(stream, *this);
}

int32_t EffectMenuList::UsedEntries() const {
    return std::clamp(m_nCount, 0, kMaxEntries);
}

uint32_t EffectMenuList::GetLength() const {
    // The 24-byte head comes first, then each used entry adds its own length: two entries without
    // ids give 24 + 2 * 32 = 88.
    uint32_t length = WireLength(*this);
    for (int32_t i = 0; i < UsedEntries(); ++i) {
        length += m_arrEntry[static_cast<size_t>(i)].GetLength();
    }
    return length;
}

int EffectMenuList::Read(CReadPktStreamData& stream) {
    // The count comes from the stream and must be checked before the loop, which would otherwise
    // index past the 16 slots. When a later entry fails, the ones before it stay filled, so the
    // record is of no use after -1.
    if (ReadWireFields(stream, *this) != 0 || m_nCount > kMaxEntries) {
        return -1;
    }
    for (int32_t i = 0; i < m_nCount; ++i) {
        if (m_arrEntry[static_cast<size_t>(i)].Read(stream) != 0) {
            return -1;
        }
    }
    return 0;
}

// The head is written even for a count above 16, which then fails.
int EffectMenuList::Write(CWritePktStreamData& stream) const {
    if (WriteWireFields(stream, *this) != 0 || m_nCount > kMaxEntries) {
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
    ResetWireFields(*this);
    // Resets all 16 slots, since the count was just reset and no longer tells which ones were in
    // use.
    for (EffectMenuEntry& entry : m_arrEntry) {
        ResetWireFields(entry);
    }
}

EffectMenuItem ItemOfEntry(const EffectMenuEntry& entry) {
    EffectMenuItem item;
    CopySharedFields(item, entry);
    const unsigned int* ids = entry.m_arrPkgId.GetData();
    item.m_vecPkgId.assign(ids, ids + entry.m_arrPkgId.GetCount());
    return item;
}

bool EntryOfItem(const EffectMenuItem& item, EffectMenuEntry& entry) {
    CopySharedFields(entry, item);
    auto count = static_cast<uint32_t>(item.m_vecPkgId.size());
    entry.m_arrPkgId.Data(count, item.m_vecPkgId.data());
    // The resulting count is what shows whether the ids were taken. The shared fields are already
    // overwritten when this returns false, so the entry must not be sent.
    return entry.m_arrPkgId.GetCount() == count;
}
